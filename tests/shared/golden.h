#pragma once
// Texts kept once in tests/golden/ and read by the C++ and the Python tests
// alike: a screen changes in one place or not at all.
#include <fstream>
#include <string>
#include <vector>

namespace leaf::test {

// The lines of tests/golden/<name>, without their line ends.
inline std::vector<std::string> GoldenLines(const std::string& name) {
  std::ifstream in(std::string(LEAF_SOURCE_DIR) + "/tests/golden/" + name);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace leaf::test
