#pragma once
#include <cstdint>
#include <string_view>

namespace leaf {

// A whole text as a signed decimal number that fits `bits` (16 or 32) bits:
// an optional sign, then digits only. Anything else (empty, a stray
// character, out of range) counts as 0. Blanks before the number are
// skipped only where that text's source allows them (the door's options
// and drop files do; script numbers and typed answers do not).
int32_t ParseDecimal(std::string_view text, int bits, bool leadingBlanks = false);

}  // namespace leaf
