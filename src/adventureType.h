// The catalogue of activities.
#ifndef QUIMBREL_ADVENTURE_TYPE_H
#define QUIMBREL_ADVENTURE_TYPE_H

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <vector>

#include "activityType.h"
#include "status.h"

class Reader;
class Writer;
struct Console;

// A catalogue of at most a fixed number of activities, kept in the order in
// which they were loaded and added; none is ever removed or changed.
//
// The catalogue owns its records. Their storage grows as activities arrive, up
// to the capacity, so a large capacity costs nothing until it is used.
class adventureType {
 public:
  enum class EntryResult { added, full, inputEnded };

  adventureType();
  adventureType(const adventureType&) = delete;
  adventureType& operator=(const adventureType&) = delete;
  adventureType(adventureType&&) = delete;
  adventureType& operator=(adventureType&&) = delete;
  ~adventureType() = default;

  // Reads database.txt from the current folder: the catalogue then holds its
  // activities and its capacity is their number. When there is no such file,
  // asks the user for the capacity of a new, empty catalogue instead.
  // Precondition: the catalogue is new.
  Status loadActivities(Console& console);

  // Reads database text from 'file', announcing on 'out' how many entries it
  // loads. 'fileName' names the file in errors. Precondition: the catalogue is
  // new. On an error the catalogue may hold some of the activities.
  Status loadFile(Reader& file, Writer& out, const std::string& fileName);

  // Replaces database.txt with the catalogue, so that it is found whole, old
  // or new, whatever happens meanwhile.
  Status saveActivities() const;

  // Writes the catalogue as database text.
  void saveFile(Writer& file) const;

  // Shows the menu until the user picks one of its letters and puts it in
  // 'choice'. The end of the input counts as "q".
  void doMenu(Console& console, char& choice) const;

  // Lists every activity, or those of the season 'code'.
  void displayAll(Writer& out) const;
  void displayAll(Writer& out, char code) const;

  // Asks for a new activity and adds it while there is room.
  [[nodiscard]] EntryResult newActivity(Console& console);

  // Sets the capacity of a new catalogue. Precondition: capacity >= 0.
  void setCapacity(std::int32_t capacity) { maxEntries_ = capacity; }

  std::int32_t maxEntries() const { return maxEntries_; }
  std::int32_t numEntries() const { return static_cast<std::int32_t>(activities_.size()); }
  const activityType& operator[](std::size_t slot) const { return activities_[slot]; }

 private:
  // The records' texts, released all at once with the catalogue; declared
  // first, as the records give their blocks back to it when they go.
  std::pmr::monotonic_buffer_resource textMemory_;
  std::pmr::vector<activityType> activities_;
  std::int32_t maxEntries_ = 0;
};

#endif
