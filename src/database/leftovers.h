// The copies a save cut short leaves under its temporary names
// (isTemporaryName).
#ifndef QUIMBREL_LEFTOVERS_H
#define QUIMBREL_LEFTOVERS_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A leftover that is kept, as found.
struct Leftover {
  // Its name in its folder.
  std::string name;
  // How many activities it holds, when it reads as a catalogue.
  std::optional<std::int32_t> activities;
  // Against the database beside it; same only where it could not be removed.
  enum class Comparison { same, differs, databaseMissing };
  Comparison comparison = Comparison::differs;
};

// Counts the activities of the catalogue open at 'fd', read from its start;
// nothing when it does not read as one.
using CountActivities = std::function<std::optional<std::int32_t>(int fd)>;

// Removes the leftovers of this user's in 'folder' (open, and locked by the
// caller) that are empty or the same as 'databaseName' there, byte for byte;
// the others are described in 'kept', if given, their activities counted
// with 'count'. Whatever fails leaves the file alone.
void tidyLeftovers(int folder, const std::string& databaseName, std::vector<Leftover>* kept = nullptr,
                   const CountActivities& count = nullptr);

// Hands out a content piece by piece, ended by an empty one.
using Pieces = std::function<std::string_view()>;

// Whether the file open at 'fd' holds exactly what 'next' hands out, from its
// start to its end.
bool holdsExactly(int fd, const Pieces& next);

#endif
