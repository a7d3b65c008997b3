// What sessions share in the database's folder: the lock that makes their
// saves take turns, and the copies that saves cut short leave there.
#ifndef QUIMBREL_SHARED_FOLDER_H
#define QUIMBREL_SHARED_FOLDER_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

// How a save waits while another program holds the lock.
struct LockWait {
  // Pauses for about 'milliseconds'. Ok goes on waiting; any other Status
  // gives the save up, and is what the save returns.
  Status (*pause)(int milliseconds) = nullptr;
  // Called once, when the wait has lasted long enough that the user should
  // be told; 'path' names the file being saved, as given.
  void (*tellWaiting)(const std::string& path) = nullptr;
};

// Takes the exclusive lock on the open 'folder' for the save of 'path',
// pausing through 'wait'. Returns ok, a pause's Status as it is, or
// Code::failed with flock's errno and an empty message.
Status lockFolder(int folder, const std::string& path, LockWait& wait);

// Takes a shared lock on the open 'folder' without waiting, for one who only
// looks; it goes with the descriptor. Code::failed (EWOULDBLOCK while a save
// holds the lock) has an empty message.
Status lockFolderToLook(int folder);

// A new name, likely free, for a save's file before it takes the database's.
std::string temporaryName();
// Whether 'name' is one temporaryName() gives: what a save cut short leaves.
bool isTemporaryName(std::string_view name);

// A copy a save cut short left, and that is kept.
struct Leftover {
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

// Removes this user's leftovers in the open 'folder', locked by the caller,
// that are empty or the same as 'databaseName' there; describes the others
// in 'kept', if given, counted with 'count'.
void tidyLeftovers(int folder, const std::string& databaseName, std::vector<Leftover>* kept = nullptr,
                   const CountActivities& count = nullptr);

// Hands out a content piece by piece, ended by an empty one.
using Pieces = std::function<std::string_view()>;

// Whether the file open at 'fd' holds exactly what 'next' hands out, from its
// start to its end.
bool holdsExactly(int fd, const Pieces& next);

#endif
