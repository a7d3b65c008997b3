// Decimal integers, as typed at the console and as written in database.txt.
#ifndef QUIMBREL_NUMBERS_H
#define QUIMBREL_NUMBERS_H

#include <cstdint>

class Reader;

// An optional sign and decimal digits, read up to the first byte that is not a
// digit, without skipping anything before them.
struct Integer {
  enum class Kind { number, noDigits, outOfRange };
  Kind kind;
  std::int32_t value;
};
Integer readInteger(Reader& in);

#endif
