// The catalogue of activities.
#ifndef QUIMBREL_ADVENTURE_TYPE_H
#define QUIMBREL_ADVENTURE_TYPE_H

#include <cstdint>
#include <functional>
#include <string>

#include "activityType.h"
#include "base/status.h"
#include "common.h"

class DatabaseFile;
class Writer;
struct Console;
enum class Reply;

// A catalogue of at most a fixed number of activities, kept in the order in
// which they were loaded and added; none is ever removed or changed. Its
// storage, one array of records, is created once, by loadActivities().
class adventureType {
 public:
  enum class EntryResult { added, full, inputEnded, cancelled, outOfMemory };

  adventureType() = default;
  adventureType(const adventureType&) = delete;
  adventureType& operator=(const adventureType&) = delete;
  adventureType(adventureType&&) = delete;
  adventureType& operator=(adventureType&&) = delete;
  ~adventureType() { delete[] activities; }  // NOLINT(cppcoreguidelines-owning-memory)

  // Takes a line for the user that is no error, without the program's name.
  using Notice = std::function<void(const std::string&)>;

  // Reads database.txt through 'database', saying so on the console: the
  // catalogue then holds its activities and its capacity is their number.
  // When there is no such file, or an empty one, asks the user for the
  // capacity of a new, empty catalogue instead. Lines for the user that are
  // no error go through 'notice'. Precondition: the catalogue is new.
  Status loadActivities(Console& console, DatabaseFile& database, const Notice& notice);

  // Creates the storage for the records of the file 'database' has begun to
  // load, and fills it, announcing on 'out' how many entries it loads.
  // Precondition: the catalogue is new.
  Status loadRecords(DatabaseFile& database, Writer& out);

  // Shows the menu until the user picks one of its letters and puts it in
  // 'choice'. The end of the input counts as "q". Returns Reply::cancelled,
  // with 'choice' 0, when a cancel gave the menu up.
  Reply doMenu(Console& console, char& choice) const;

  // Lists every activity, or those of the season 'code', their texts as
  // 'display' says.
  void displayAll(Writer& out, const Display& display = Display()) const;
  void displayAll(Writer& out, char code, const Display& display = Display()) const;

  // Asks for a new activity and adds it while there is room; a cancel gives
  // it up.
  [[nodiscard]] EntryResult newActivity(Console& console);

  const activityType* records() const { return activities; }
  std::int32_t count() const { return numEntries; }
  std::int32_t capacity() const { return maxEntries; }

 private:
  // Creates the storage for 'capacity' records; false when memory for it
  // cannot be had.
  bool createStorage(std::int32_t capacity);

  // The names of the fields are the catalogue's own.
  // NOLINTBEGIN(readability-identifier-naming)
  activityType* activities = nullptr;
  std::int32_t maxEntries = 0;
  std::int32_t numEntries = 0;
  // NOLINTEND(readability-identifier-naming)
};

#endif
