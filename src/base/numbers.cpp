/*
 * Turns an optional sign and decimal digits from a Reader into a 32-bit value, taking the
 * remaining digits even after an overflow so that none are left for the next read.
 */
#include "base/numbers.h"

#include <limits>

#include "base/reader.h"

Integer readInteger(Reader& in) {
  const int sign = in.peek();
  const bool negative = sign == '-';
  if (sign == '-' || sign == '+') {
    in.skip();
  }
  // Accumulated as a negative number, which reaches the most negative value.
  constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
  std::int64_t value = 0;
  bool anyDigit = false;
  bool overflow = false;
  for (int c = in.peek(); c >= '0' && c <= '9'; c = in.peek()) {
    in.skip();
    anyDigit = true;
    // Stopping at the first overflow keeps a long run of digits from overflowing 64 bits too.
    if (!overflow) {
      value = value * 10 - (c - '0');
      overflow = value < lowest;
    }
  }
  if (!anyDigit) {
    return {Integer::Kind::noDigits, 0};
  }
  if (!negative) {
    value = -value;
    // 2147483648 passes the loop as -2147483648 and is caught only here.
    overflow = overflow || value > std::numeric_limits<std::int32_t>::max();
  }
  if (overflow) {
    return {Integer::Kind::outOfRange, 0};
  }
  return {Integer::Kind::number, static_cast<std::int32_t>(value)};
}
