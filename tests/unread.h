// Shared by the unit tests: what an answer or a field left for the next read.
#ifndef QUIMBREL_TESTS_UNREAD_H
#define QUIMBREL_TESTS_UNREAD_H

#include <string>

#include "base/reader.h"

// Everything the reader still holds, taken.
inline std::string unread(Reader& in) {
  std::string rest;
  for (int c = in.get(); c != Reader::END; c = in.get()) {
    rest.push_back(static_cast<char>(c));
  }
  return rest;
}

#endif
