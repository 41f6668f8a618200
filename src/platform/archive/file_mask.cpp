#include <climits>

#include "platform/archive/archive.h"

namespace leaf {

// A DOS mask held at most 79 characters; Linux paths are routinely longer,
// and refusing them would make a deep temporary directory unusable, so the
// bound is the system's own path limit.
bool FileMaskList::Add(const std::string& mask) {
  if (mask.empty() || mask.size() >= PATH_MAX) return false;
  masks_.push_back(mask);
  return true;
}

}  // namespace leaf
