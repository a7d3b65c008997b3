#include "database/saveTarget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/writer.h"
#include "database/folderLock.h"
#include "database/followLinks.h"
#include "database/leftovers.h"
#include "database/temporaryName.h"

SaveTarget::~SaveTarget() = default;

Status SaveTarget::failure(const char* what, int error) const {
  // A folder removed under the program still takes the lock, but no file:
  // the system's reason for that (EPERM, ENOENT) would mislead.
  struct stat folder {};
  if (folder_.valid() && ::fstat(folder_.get(), &folder) == 0 && folder.st_nlink == 0) {
    return Status::failed(error, given_ + ": " + what + ": its folder no longer exists");
  }
  // Said as the program says it elsewhere.
  const char* reason = error == ENOMEM ? "out of memory" : std::strerror(error);
  return Status::failed(error, given_ + ": " + what + ": " + reason);
}

Status SaveTarget::open(const std::string& path, LockWait& wait) {
  folder_ = FileDescriptor();
  syncThrough_ = FileDescriptor();
  locked_ = false;
  given_ = path;
  resolved_ = path;
  name_.clear();
  if (Status followed = followLinks(resolved_); !followed.isOk()) {
    return followed.code() == Status::Code::refused
               ? Status::refused(given_ + ": cannot save: " + followed.message())
               : failure("cannot save", followed.systemError());
  }
  name_ = nameOf(resolved_);
  if (name_.empty()) {
    // No name, or a name that ends in a slash: a folder.
    return failure("cannot save", resolved_.empty() ? ENOENT : EISDIR);
  }
  // Opened before anything is created, so that a folder that cannot be synced
  // stops the save before anything has changed.
  const std::string folderPath = folderOf(resolved_);
  FileDescriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid() && errno == EACCES) {
    // A folder that may be written but not read (mode 0300) can neither be
    // locked nor synced, which takes a descriptor open for reading, but the
    // file can still be replaced in it through a descriptor that only names
    // it (which needs no more than the search permission): without the lock,
    // and with the whole file system synced in place of the folder.
    folder = FileDescriptor(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) {
      folder_ = std::move(folder);
      return Status::ok();
    }
    errno = EACCES;
  }
  if (!folder.valid()) {
    return failure("cannot save", errno);
  }
  if (Status locking = lockFolder(folder.get(), given_, wait); !locking.isOk()) {
    // A wait given up is passed on as its pause returned it.
    return locking.code() == Status::Code::failed ? failure("cannot save", locking.systemError()) : locking;
  }
  locked_ = true;
  folder_ = std::move(folder);
  // What a save cut short left, and no save is using now, goes once it is
  // proven needless; the rest waits for the user, who is told at start.
  tidyLeftovers(folder_.get(), name_);
  return Status::ok();
}

Status SaveTarget::identity(FileIdentity& now) const {
  now = FileIdentity{};
  if (!folder_.valid()) {
    return failure("cannot save", EBADF);
  }
  struct stat status {};
  if (::fstatat(folder_.get(), name_.c_str(), &status, 0) == 0) {
    now = FileIdentity::of(status);
  } else if (errno != ENOENT) {
    return failure("cannot save", errno);
  }
  return Status::ok();
}

Status SaveTarget::replace(const Write& write) {
  if (!folder_.valid()) {
    return failure("cannot save", EBADF);
  }
  if (Status found = traitsOf(folder_.get(), name_, traits_); !found.isOk()) {
    return failure("cannot save", found.systemError());
  }
  // An unnamed file leaves nothing behind should the save be cut short before
  // it is named. Where the file system has none (EISDIR from a kernel that
  // reads the flag as O_DIRECTORY alone), or will not name one, a named
  // temporary file is written instead.
  FileDescriptor file(::openat(folder_.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (!file.valid() && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return failure("cannot save", errno);
  }
  std::string name;
  bool filled = false;
  if (file.valid()) {
    if (Status status = fill(file.get(), write); !status.isOk()) {
      return status;
    }
    filled = true;
    if (Status named = nameUnnamedFile(file.get(), name); named.code() == Status::Code::refused) {
      file = FileDescriptor();
      filled = false;
    } else if (!named.isOk()) {
      return named;
    }
  }
  if (!file.valid()) {
    if (Status created = createNamedFile(file, name); !created.isOk()) {
      return created;
    }
  }
  // Moved, not copied: an allocation that fails now would leave the name.
  TemporaryName temporary(folder_.get(), std::move(name));
  if (!filled) {
    if (Status status = fill(file.get(), write); !status.isOk()) {
      return status;
    }
  }
  if (Status status = putInPlace(file, temporary.name()); !status.isOk()) {
    return status;
  }
  temporary.keep();
  if (Status synced = syncFolder(); !synced.isOk()) {
    return synced;
  }
  // A copy a save cut short left, which the file now in place has made
  // needless, goes now rather than at the next session's start; only once
  // the rename is on the disk, so that a crash still finds one of the two.
  if (locked_) {
    tidyLeftovers(folder_.get(), name_);
  }
  return Status::ok();
}

Status SaveTarget::syncFolder() const {
  if (!locked_) {
    return syncFileSystem();
  }
  // The rename lasts only once the folder that records it is on the disk. A
  // file system that cannot sync folders says EINVAL, and keeps its renames
  // by other means.
  if (::fsync(folder_.get()) != 0 && errno != EINVAL) {
    return failure("saved, but not synced to disk", errno);
  }
  return Status::ok();
}

Status SaveTarget::syncFileSystem() const {
  // syncfs() takes any descriptor open on the file system but one that only
  // names a file: the new file's own, or, for a file put in place by an
  // earlier save, the file opened again.
  FileDescriptor opened;
  int onIt = syncThrough_.get();
  if (onIt < 0) {
    for (const int access : {O_RDONLY, O_WRONLY}) {
      opened = FileDescriptor(
          ::openat(folder_.get(), name_.c_str(), access | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
      if (opened.valid() || errno != EACCES) {
        break;
      }
    }
    onIt = opened.get();
  }
  if (onIt < 0 || ::syncfs(onIt) != 0) {
    return failure("saved, but not synced to disk", errno);
  }
  return Status::ok();
}

Status SaveTarget::fill(int file, const Write& write) const {
  Writer writer(file, WRITE_BUFFER);
  if (Status written = write(writer); !written.isOk()) {
    return written;
  }
  if (!writer.flush()) {
    return failure("cannot save", writer.error());
  }
  if (Status settled = settle(folder_.get(), name_, file, traits_); !settled.isOk()) {
    return failure("cannot save", settled.systemError());
  }
  return Status::ok();
}

namespace {

// Errors by which a file system or kernel will not name an unnamed file.
bool linkRefused(int error) {
  return error == ENOENT || error == EPERM || error == EACCES || error == EXDEV || error == EINVAL ||
         error == ENOSYS || error == EOPNOTSUPP;
}

}  // namespace

Status SaveTarget::nameUnnamedFile(int file, std::string& name) const {
  // Through /proc, which any process may do; linkat() names a descriptor
  // itself (AT_EMPTY_PATH) only for a privileged one on older kernels.
  const std::string throughProc = "/proc/self/fd/" + std::to_string(file);
  int error = EEXIST;
  for (int attempt = 0; attempt < NAME_ATTEMPTS && error == EEXIST; ++attempt) {
    name = temporaryName();
    error = ::linkat(AT_FDCWD, throughProc.c_str(), folder_.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0
                ? 0
                : errno;
  }
  if (error == 0) {
    return Status::ok();
  }
  return linkRefused(error) ? Status::error(Status::Code::refused, "", error) : failure("cannot save", error);
}

Status SaveTarget::createNamedFile(FileDescriptor& file, std::string& name) const {
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    name = temporaryName();
    file = FileDescriptor(::openat(folder_.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (file.valid()) {
      return Status::ok();
    }
    if (errno != EEXIST) {
      return failure("cannot save", errno);
    }
  }
  return failure("cannot save", EEXIST);
}

Status SaveTarget::putInPlace(FileDescriptor& file, const std::string& temporary) {
  if (!locked_) {
    // Kept for syncFileSystem(); should there be no descriptor to spare, it
    // opens the file again.
    syncThrough_ = FileDescriptor(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
  }
  if (!file.close()) {
    return failure("cannot save", errno);
  }
  // Looked at again just before the rename, as late as can be: a file made
  // or changed by a program that does not take the lock since the save
  // looked at it is kept. What happens between this look and the rename
  // is not seen.
  if (expected_) {
    FileIdentity now;
    if (Status status = identity(now); !status.isOk()) {
      return status;
    }
    if (now != *expected_) {
      return changedSinceExpected();
    }
    if (!now.exists) {
      return placeWhereNothingIs(temporary);
    }
  }
  if (::renameat(folder_.get(), temporary.c_str(), folder_.get(), name_.c_str()) != 0) {
    return failure("cannot save", errno);
  }
  placed_ = true;
  return Status::ok();
}

Status SaveTarget::changedSinceExpected() const {
  return Status::error(Status::Code::changed, given_ + ": cannot save: another program keeps changing it");
}

Status SaveTarget::placeWhereNothingIs(const std::string& temporary) {
  const int folder = folder_.get();
  if (::renameat2(folder, temporary.c_str(), folder, name_.c_str(), RENAME_NOREPLACE) == 0) {
    placed_ = true;
    return Status::ok();
  }
  int error = errno;
  if (error == EEXIST) {
    return changedSinceExpected();
  }
  // A file system (or kernel) without the flag: a second name, which is
  // never given over a file either, and the first one removed. Where that
  // is refused too (FAT has no second names), only a plain rename is left.
  if (error == EINVAL || error == ENOSYS || error == EPERM || error == EOPNOTSUPP) {
    if (::linkat(folder, temporary.c_str(), folder, name_.c_str(), 0) == 0) {
      placed_ = true;
      // A crash before the removal leaves two names of the same bytes: the
      // next save removes the temporary one, the same as the file.
      ::unlinkat(folder, temporary.c_str(), 0);
      return Status::ok();
    }
    error = errno;
    if (error == EEXIST) {
      return changedSinceExpected();
    }
    if (linkRefused(error)) {
      if (::renameat(folder, temporary.c_str(), folder, name_.c_str()) == 0) {
        placed_ = true;
        return Status::ok();
      }
      error = errno;
    }
  }
  return failure("cannot save", error);
}
