// Constants shared by the whole program.
#ifndef QUIMBREL_COMMON_H
#define QUIMBREL_COMMON_H

#include <cstddef>

// Every text, typed or read from the database, passes through a buffer of this
// many characters; with its terminating zero, a text keeps at most INPUT_MAX - 1.
constexpr std::size_t INPUT_MAX = 128;

#endif
