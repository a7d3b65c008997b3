#include "database/sharedFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/fileDescriptor.h"

namespace {

// How long a save waits for another program's lock before it says so.
constexpr auto QUIET_LOCK_WAIT = std::chrono::seconds(1);
// Between tries at a lock held by another program: short at first, for
// another save that is nearly done, then long enough to cost nothing.
constexpr int FIRST_LOCK_PAUSE_MS = 1;
constexpr int LONGEST_LOCK_PAUSE_MS = 50;

// Short, to fit beside any name in a folder entry, and hidden from listings.
constexpr std::string_view PREFIX = ".quimbrel-";
constexpr std::size_t RANDOM_LETTERS = 6;
constexpr std::string_view LETTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSmall(char c) { return c >= 'a' && c <= 'z'; }
bool isCapital(char c) { return c >= 'A' && c <= 'Z'; }

// Whether 'letters' hold a digit, a small letter and a capital, as no word
// does: a user's own file named so (".quimbrel-backup") is never taken for
// one of the save's.
bool mixed(std::string_view letters) {
  return std::any_of(letters.begin(), letters.end(), isDigit) &&
         std::any_of(letters.begin(), letters.end(), isSmall) &&
         std::any_of(letters.begin(), letters.end(), isCapital);
}

}  // namespace

std::string temporaryName() {
  static std::uint64_t calls = 0;
  for (;;) {
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
      // Names are tried until one is free, so they need only differ often.
      bits = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
             (static_cast<std::uint64_t>(::getpid()) << 32U);
    }
    bits += ++calls * 0x9e3779b97f4a7c15U;
    std::string name(PREFIX);
    for (std::size_t i = 0; i < RANDOM_LETTERS; ++i) {
      name += LETTERS[bits % LETTERS.size()];
      bits /= LETTERS.size();
    }
    // About one name in three lacks one of the three kinds: drawn again.
    if (mixed(std::string_view(name).substr(PREFIX.size()))) {
      return name;
    }
  }
}

bool isTemporaryName(std::string_view name) {
  if (name.size() != PREFIX.size() + RANDOM_LETTERS || name.substr(0, PREFIX.size()) != PREFIX) {
    return false;
  }
  const std::string_view letters = name.substr(PREFIX.size());
  return std::all_of(letters.begin(), letters.end(),
                     [](char c) { return isDigit(c) || isSmall(c) || isCapital(c); }) &&
         mixed(letters);
}

// An flock() on the folder itself, so that no lock file is left behind.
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

namespace {

// Whether the files open at 'one' and 'other' hold the same bytes, read to
// their ends; false when either cannot be read.
bool sameBytes(int one, int other) {
  std::array<char, std::size_t{1} << 14> buffer{};
  off_t offset = 0;
  bool failed = false;
  const bool same = holdsExactly(one, [&]() -> std::string_view {
    ssize_t got = -1;
    do {
      got = ::pread(other, buffer.data(), buffer.size(), offset);
    } while (got < 0 && errno == EINTR);
    failed = got < 0;
    offset += got > 0 ? got : 0;
    return {buffer.data(), got > 0 ? static_cast<std::size_t>(got) : 0};
  });
  return same && !failed;
}

}  // namespace

void tidyLeftovers(int folder, const std::string& databaseName, std::vector<Leftover>* kept,
                   const CountActivities& count) {
  // A description of its own: the lock stays with the folder's.
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) {
    return;
  }
  // Owns the descriptor from here on, and closes it.
  const std::unique_ptr<DIR, int (*)(DIR*)> entries(::fdopendir(listing), ::closedir);
  if (!entries) {
    ::close(listing);
    return;
  }
  const uid_t user = ::geteuid();
  while (const struct dirent* entry = ::readdir(entries.get())) {
    const char* const name = &entry->d_name[0];
    if (!isTemporaryName(name)) {
      continue;
    }
    // Not followed: a link of that name leads to what is no leftover.
    const FileDescriptor file(
        ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != user) {
      continue;
    }
    const FileDescriptor database(
        ::openat(folder, databaseName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat databaseStatus {};
    const bool databaseThere =
        database.valid() && ::fstat(database.get(), &databaseStatus) == 0 && S_ISREG(databaseStatus.st_mode);
    const bool same = databaseThere && sameBytes(file.get(), database.get());
    // An empty one is told by reading it: its size can say 0 for a file that
    // holds bytes.
    const auto nothing = [] { return std::string_view(); };
    if ((same || holdsExactly(file.get(), nothing)) && ::unlinkat(folder, name, 0) == 0) {
      continue;
    }
    if (kept == nullptr) {
      continue;
    }
    Leftover leftover;
    leftover.name = name;
    if (count) {
      leftover.activities = count(file.get());
    }
    leftover.comparison = same             ? Leftover::Comparison::same
                          : !databaseThere ? Leftover::Comparison::databaseMissing
                                           : Leftover::Comparison::differs;
    kept->push_back(std::move(leftover));
  }
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): two streams compared piece by piece
bool holdsExactly(int fd, const Pieces& next) {
  if (fd < 0) {
    return false;
  }
  std::array<char, std::size_t{1} << 16> buffer{};
  std::string_view read;
  off_t offset = 0;
  const auto readMore = [&] {
    for (;;) {
      const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
      if (got >= 0 || errno != EINTR) {
        read = std::string_view(buffer.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
        offset += got > 0 ? got : 0;
        return got > 0;
      }
    }
  };
  for (std::string_view piece = next(); !piece.empty(); piece = next()) {
    while (!piece.empty()) {
      if (read.empty() && !readMore()) {
        return false;
      }
      const std::size_t count = std::min(read.size(), piece.size());
      if (std::memcmp(read.data(), piece.data(), count) != 0) {
        return false;
      }
      read.remove_prefix(count);
      piece.remove_prefix(count);
    }
  }
  return read.empty() && !readMore();
}
