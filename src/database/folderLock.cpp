#include "database/folderLock.h"

#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace {

// How long a save waits for another program's lock before it says so.
constexpr auto QUIET_LOCK_WAIT = std::chrono::seconds(1);
// Between tries at a lock held by another program: short at first, for
// another save that is nearly done, then long enough to cost nothing.
constexpr int FIRST_LOCK_PAUSE_MS = 1;
constexpr int LONGEST_LOCK_PAUSE_MS = 50;

Status pausePlainly(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  return Status::ok();
}

void tellNobody(const std::string& /*path*/) {}

}  // namespace

PlainLockWait::PlainLockWait() : LockWait{pausePlainly, tellNobody} {}

Status lockFolder(int folder, const std::string& path, LockWait& wait) {
  const auto start = std::chrono::steady_clock::now();
  bool told = false;
  for (int pause = FIRST_LOCK_PAUSE_MS;; pause = std::min(2 * pause, LONGEST_LOCK_PAUSE_MS)) {
    // Tried without blocking, so that the pauses between tries can be given
    // up.
    if (::flock(folder, LOCK_EX | LOCK_NB) == 0) {
      return Status::ok();
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return Status::failed(errno, "");
    }
    if (!told && std::chrono::steady_clock::now() - start >= QUIET_LOCK_WAIT) {
      told = true;
      wait.tellWaiting(path);
    }
    if (Status paused = wait.pause(pause); !paused.isOk()) {
      return paused;
    }
  }
}

Status lockFolderToLook(int folder) {
  if (::flock(folder, LOCK_SH | LOCK_NB) != 0) {
    return Status::failed(errno, "");
  }
  return Status::ok();
}
