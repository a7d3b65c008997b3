// One activity of the catalogue.
#ifndef QUIMBREL_ACTIVITY_TYPE_H
#define QUIMBREL_ACTIVITY_TYPE_H

#include <cstdint>
#include <string_view>

#include "base/status.h"
#include "common.h"
#include "terminal/safeDisplay.h"

class DatabaseReader;
class Writer;
struct Console;

// How the dialogue for a new activity ended.
enum class Entry { filled, inputEnded, cancelled, outOfMemory };

// An activity: title, location, season code, description and the latest month
// and year by which it can be done. The record owns its three texts, each a
// zero-terminated string in a block of exactly its length plus one; a record
// made without arguments holds none, and is neither shown nor saved until it
// is filled. A record is never copied: it lives in its slot of the catalogue.
class activityType {
 public:
  activityType() = default;
  activityType(const activityType&) = delete;
  activityType& operator=(const activityType&) = delete;
  activityType(activityType&&) = delete;
  activityType& operator=(activityType&&) = delete;
  ~activityType() { release(); }

  // True exactly when the season code is 'code'; no case folding.
  bool checkSeason(char code) const { return season == code; }

  // Writes the record as six lines, the first one empty, labels in a field of
  // 13 characters; its texts as 'display' says.
  void show(Writer& out, const Display& display = Display()) const;

  // Asks the user for the six fields and fills the record. Anything but
  // Entry::filled leaves the record as it was.
  Entry getInfo(Console& console);

  // Fills the record from the next record line of the database. On an error
  // the record is left as it was.
  Status loadFileEntry(DatabaseReader& file);

  // Writes the record as one line of the database, its line end included.
  void saveFileEntry(Writer& file) const;

  // Fills the record with copies of the texts given. Returns false, and
  // leaves the record as it was, when memory for them cannot be had.
  // Precondition: each text is at most INPUT_MAX - 1 characters.
  bool fill(std::string_view title, std::string_view location, char season, std::string_view description,
            std::int32_t year, std::int32_t month);

  const char* titleText() const { return title; }

 private:
  void release();

  // The names of the fields are the catalogue's own; the texts are raw
  // arrays, each in a block of exactly its length plus one, released by
  // release().
  // NOLINTBEGIN(readability-identifier-naming)
  char* title = nullptr;
  char* location = nullptr;
  char season = 0;
  char* description = nullptr;
  std::int32_t year = 0;
  std::int32_t month = 0;
  // NOLINTEND(readability-identifier-naming)
};

#endif
