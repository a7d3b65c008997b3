// The format of the catalogue's file: a count line, then one record line per
// activity, its fields separated by FIELD_SEPARATOR.
#ifndef QUIMBREL_RECORD_FORMAT_H
#define QUIMBREL_RECORD_FORMAT_H

#include <cstddef>

#include "common.h"

constexpr const char* DATABASE_NAME = "database.txt";

constexpr char FIELD_SEPARATOR = '|';
// Title, location, season code, description, year, month.
constexpr int FIELD_COUNT = 6;

// The most characters a text keeps, with its terminating zero in INPUT_MAX.
constexpr std::size_t TEXT_MAX = INPUT_MAX - 1;

// The most other characters thrown away after a field has been taken, up to
// its delimiter (which is thrown away as well when it comes right after).
constexpr std::size_t DISCARD_MAX = 100;

// The longest text field a line may hold: a longer one would shift the
// fields after it.
constexpr std::size_t FIELD_MAX = TEXT_MAX + DISCARD_MAX;

// The longest number of a field, "-2147483648".
constexpr std::size_t NUMBER_MAX = 11;

// The longest record line in the saved form, with its line end.
constexpr std::size_t RECORD_LINE_MAX = 3 * TEXT_MAX + 1 + 2 * NUMBER_MAX + (FIELD_COUNT - 1) + 1;

#endif
