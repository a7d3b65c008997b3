// What the fuzz targets hold the catalogue to, and how they stop on a breach.
#ifndef QUIMBREL_FUZZ_CHECK_H
#define QUIMBREL_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "activities/adventureType.h"
#include "base/reader.h"
#include "base/writer.h"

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

inline bool sameRecord(const activityType& a, const activityType& b) {
  return a.title() == b.title() && a.location() == b.location() && a.season() == b.season() &&
         a.description() == b.description() && a.year() == b.year() && a.month() == b.month();
}

inline bool sameRecords(const adventureType& a, const adventureType& b) {
  if (a.numEntries() != b.numEntries()) {
    return false;
  }
  for (std::size_t slot = 0; slot < static_cast<std::size_t>(a.numEntries()); ++slot) {
    if (!sameRecord(a[slot], b[slot])) {
      return false;
    }
  }
  return true;
}

inline std::string savedText(const adventureType& catalogue) {
  Writer file;
  catalogue.saveFile(file);
  return file.text();
}

// What 'catalogue' saves loads back as the same records, and saves again as
// the same bytes.
inline void requireRoundTrip(const adventureType& catalogue) {
  const std::string saved = savedText(catalogue);
  Reader in{std::string_view(saved)};
  Writer out;
  adventureType again;
  const Status status = again.loadFile(in, out, "database.txt");
  require(status.isOk(), "the saved catalogue does not load");
  require(again.numEntries() == again.maxEntries(), "the loaded capacity is not the number of records");
  require(sameRecords(catalogue, again), "the saved catalogue loads as other records");
  require(savedText(again) == saved, "the saved catalogue saves again as other bytes");
}

#endif
