#pragma once
#include <cstdint>
#include <string>

namespace leaf {

// The words of a 16-bit status code (taken modulo 10000; unknown codes give
// "Unknown error code " and the whole code).
std::string StatusText(uint32_t code);

}  // namespace leaf
