// What the fuzz targets hold the catalogue to, and how they stop on a breach.
#ifndef QUIMBREL_FUZZ_CHECK_H
#define QUIMBREL_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "adventureType.h"
#include "base/reader.h"
#include "base/writer.h"
#include "database/databaseFile.h"

// Stops the fuzzer with 'what' when 'ok' is false; libFuzzer then keeps the
// input that did it.
inline void require(bool ok, const char* what) {
  if (!ok) {
    // Nothing to do if this fails: the abort that follows tells all the same.
    static_cast<void>(std::fputs(what, stderr));
    static_cast<void>(std::fputc('\n', stderr));
    std::abort();
  }
}

inline std::string savedText(const adventureType& catalogue) {
  Writer file;
  writeDatabase(catalogue.records(), catalogue.count(), file);
  return file.text();
}

// Loads database text into 'catalogue', a new one, handed out 'block' bytes
// at a time.
inline Status loadText(adventureType& catalogue, std::string_view text, std::size_t block = SIZE_MAX) {
  DatabaseFile database;
  DatabaseLoad found;
  Writer out;
  const Status status = database.startLoad(text, "database.txt", found, block);
  return status.isOk() ? catalogue.loadRecords(database, out) : status;
}

// What 'catalogue' saves loads back as the same records, and saves again as
// the same bytes.
inline void requireRoundTrip(const adventureType& catalogue) {
  const std::string saved = savedText(catalogue);
  adventureType again;
  require(loadText(again, saved).isOk(), "the saved catalogue does not load");
  require(again.count() == again.capacity(), "the loaded capacity is not the number of records");
  require(again.count() == catalogue.count(), "the saved catalogue loads as other records");
  require(savedText(again) == saved, "the saved catalogue saves again as other bytes");
}

#endif
