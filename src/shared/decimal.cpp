#include "shared/decimal.h"

namespace leaf {

int32_t ParseDecimal(std::string_view text, int bits, bool leadingBlanks) {
  size_t i = 0;
  if (leadingBlanks)
    while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return 0;
  const int64_t limit = bits == 16 ? 32768 : 2147483648LL;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    if (value > limit) return 0;
  }
  if (negative) value = -value;
  if (value >= limit) return 0;  // only the negative end reaches the limit
  return static_cast<int32_t>(value);
}

}  // namespace leaf
