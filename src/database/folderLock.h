// The lock that makes the saves in a folder take turns: an exclusive flock()
// on the folder itself, so that no lock file is left behind.
#ifndef QUIMBREL_FOLDER_LOCK_H
#define QUIMBREL_FOLDER_LOCK_H

#include <string>

#include "base/status.h"

// How a save waits while another program holds the lock. The caller gives
// it: it knows the user and the signals, which this folder does not.
struct LockWait {
  // Pauses for about 'milliseconds' before the next attempt. Ok goes on waiting;
  // any other Status gives the save up, and is what the save returns
  // (Code::interrupted or Code::cancelled when the user gave it up).
  Status (*pause)(int milliseconds) = nullptr;
  // Called once, when the wait has lasted long enough that the user should be
  // told why nothing happens. 'path' names the file being saved, as given.
  void (*tellWaiting)(const std::string& path) = nullptr;
};

// A wait that never gives up and tells nobody: for tools and tests.
struct PlainLockWait : LockWait {
  PlainLockWait();
};

// Takes the exclusive lock on 'folder', an open folder, for the save of
// 'path' (for tellWaiting), pausing through 'wait' while another program
// holds it. Returns ok; the Status of a pause that gave up, as it is; or
// Code::failed with flock's errno, and an empty message, which the caller
// words.
Status lockFolder(int folder, const std::string& path, LockWait& wait);

// Takes a shared lock on 'folder', an open folder, without waiting: for one
// who only looks, alongside others who look, while no save holds it. The
// lock goes with the descriptor. Returns ok, or Code::failed with flock's
// errno (EWOULDBLOCK while a save holds the lock). The message is empty.
Status lockFolderToLook(int folder);

#endif
