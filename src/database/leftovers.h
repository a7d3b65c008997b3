// The copies a save leaves under its temporary names (temporaryName.h) when
// it is cut short between naming its new file and renaming it: they may hold
// the only copy of the user's catalogue, so they are only ever removed when
// they are proven to hold nothing that database.txt lacks.
#ifndef QUIMBREL_LEFTOVERS_H
#define QUIMBREL_LEFTOVERS_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The most leftovers looked at in one go: each one is read whole, and a
// folder full of them is no reason for a slow start.
constexpr std::size_t LEFTOVERS_MAX = 16;

// A leftover that is kept, as found.
struct Leftover {
  // Its name in its folder.
  std::string name;
  // How many activities it holds, when it reads as a catalogue.
  std::optional<std::int32_t> activities;
  enum class Comparison {
    // It holds exactly what the database file holds (it could not be removed).
    same,
    differs,
    // There is no database file beside it.
    databaseMissing,
  };
  Comparison comparison = Comparison::differs;
};

// Counts the activities of the catalogue open at 'fd', read from its start;
// nothing when it does not read as one.
using CountActivities = std::function<std::optional<std::int32_t>(int fd)>;

// Looks at the regular files of this user's in 'folder' (open for reading)
// named exactly as a save names its temporary files, at most LEFTOVERS_MAX of
// them. The caller holds the folder's lock, so that no save is using them.
// Removes those that are empty or byte for byte the same as 'databaseName'
// in the folder. The others are left as they are, and, when 'kept' is given,
// described in it (their activities counted with 'count', if given). Only a
// tidying: whatever fails leaves the file alone.
void tidyLeftovers(int folder, const std::string& databaseName, std::vector<Leftover>* kept = nullptr,
                   const CountActivities& count = nullptr);

#endif
