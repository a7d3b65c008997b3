#include "database/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/fileDescriptor.h"
#include "database/temporaryName.h"

namespace {

// Reads up to 'size' bytes at 'offset', as many as there are; -1 on an error.
ssize_t readSome(int fd, char* buffer, std::size_t size, off_t offset) {
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, size, offset);
    if (got >= 0 || errno != EINTR) {
      return got;
    }
  }
}

// Whether the files open at 'one' and 'other' hold the same bytes, read to
// their ends; false when either cannot be read.
bool sameBytes(int one, int other) {
  std::array<char, std::size_t{1} << 14> first{};
  std::array<char, std::size_t{1} << 14> second{};
  for (off_t offset = 0;;) {
    const ssize_t got = readSome(one, first.data(), first.size(), offset);
    if (got < 0) {
      return false;
    }
    // The other file is read to as much, however its reads come in pieces.
    std::size_t matched = 0;
    const auto wanted = static_cast<std::size_t>(got);
    while (matched < wanted) {
      const ssize_t more =
          readSome(other, second.data(), wanted - matched, offset + static_cast<off_t>(matched));
      if (more <= 0 ||
          std::memcmp(first.data() + matched, second.data(), static_cast<std::size_t>(more)) != 0) {
        return false;
      }
      matched += static_cast<std::size_t>(more);
    }
    if (got == 0) {
      char extra = 0;
      return readSome(other, &extra, 1, offset) == 0;
    }
    offset += got;
  }
}

// Whether the file open at 'fd' holds nothing, as read: its size can say 0
// for a file that holds bytes.
bool holdsNothing(int fd) {
  char first = 0;
  return readSome(fd, &first, 1, 0) == 0;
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
  std::size_t seen = 0;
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
    if (++seen > LEFTOVERS_MAX) {
      break;
    }
    const FileDescriptor database(
        ::openat(folder, databaseName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat databaseStatus {};
    const bool databaseThere =
        database.valid() && ::fstat(database.get(), &databaseStatus) == 0 && S_ISREG(databaseStatus.st_mode);
    const bool same = databaseThere && sameBytes(file.get(), database.get());
    if ((same || holdsNothing(file.get())) && ::unlinkat(folder, name, 0) == 0) {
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
