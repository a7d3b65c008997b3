// The format of the catalogue's file: a count line, then one record line per
// activity, its fields separated by FIELD_SEPARATOR. The reader, the writer,
// the messages and the catalogue all take its sizes from here.
#ifndef QUIMBREL_RECORD_FORMAT_H
#define QUIMBREL_RECORD_FORMAT_H

#include <cstddef>

#include "common.h"

// The catalogue's file, in the current folder.
constexpr const char* DATABASE_NAME = "database.txt";

constexpr char FIELD_SEPARATOR = '|';
// Title, location, season code, description, year, month.
constexpr int FIELD_COUNT = 6;

// The most characters a text keeps: it passes through a buffer of INPUT_MAX
// with its terminating zero.
constexpr std::size_t TEXT_MAX = INPUT_MAX - 1;

// After a field has been taken, the rest of it is thrown away up to its
// delimiter, but at most this many other characters (and the delimiter right
// after them). Whatever lies beyond is left for the next read.
constexpr std::size_t DISCARD_MAX = 100;

// The longest text field a line may hold: what is kept plus what the discard
// absorbs. A longer one would shift the fields after it.
constexpr std::size_t FIELD_MAX = TEXT_MAX + DISCARD_MAX;

// The longest number of a field, "-2147483648".
constexpr std::size_t NUMBER_MAX = 11;

// The longest record line in the saved form, with its line end: three texts,
// the season code, two numbers and the separators.
constexpr std::size_t RECORD_LINE_MAX = 3 * TEXT_MAX + 1 + 2 * NUMBER_MAX + (FIELD_COUNT - 1) + 1;

// The shortest record line, "||s||0|0" and its line end: the separators, the
// season code and a digit for each number. A file cannot hold more records
// than its size allows, whatever its count line claims.
constexpr std::size_t RECORD_LINE_MIN = (FIELD_COUNT - 1) + 1 + 2 + 1;

#endif
