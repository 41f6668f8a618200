#include "platform/archive/archive.h"

namespace leaf {

bool FileMaskList::Add(const std::string& mask) {
  if (mask.empty() || mask.size() > 79) return false;
  masks_.push_back(mask);
  return true;
}

}  // namespace leaf
