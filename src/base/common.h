// Constants shared by the whole program.
#ifndef QUIMBREL_COMMON_H
#define QUIMBREL_COMMON_H

#include <cstddef>

// Every text, typed or read from the database, passes through a buffer of this
// many characters; with its terminating zero, a text keeps at most INPUT_MAX - 1.
constexpr std::size_t INPUT_MAX = 128;

// After a field of database.txt has been taken, the rest of it is thrown away up
// to its delimiter, but at most this many other characters (and the delimiter
// right after them). Whatever lies beyond is left for the next read. (A typed
// answer always takes its whole line.)
constexpr std::size_t DISCARD_MAX = 100;

// The longest text field a database line may hold: what the buffer keeps plus
// what the discard absorbs. A longer one would shift the fields after it.
constexpr std::size_t FIELD_MAX = INPUT_MAX - 1 + DISCARD_MAX;

// The catalogue's file, in the current folder.
constexpr const char* DATABASE_NAME = "database.txt";

#endif
