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
  // An unnamed file, else (where the file system has none, or will not name
  // one: refused) a named temporary file.
  FileDescriptor file;
  Status status = writeUnnamedFile(write, file);
  if (status.isOk()) {
    status = placeUnnamedFile(file);
  }
  if (status.code() == Status::Code::refused) {
    status = replaceThroughNamedFile(write);
  }
  return status.isOk() ? syncFolder() : status;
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
  write(writer);
  if (!writer.flush()) {
    return failure("cannot save", writer.error());
  }
  if (Status ready = makeReady(folder_.get(), name_, file, traits_); !ready.isOk()) {
    return failure("cannot save", ready.systemError());
  }
  return Status::ok();
}

Status SaveTarget::writeUnnamedFile(const Write& write, FileDescriptor& file) const {
  if (Status created = createUnnamedFile(folder_.get(), file); !created.isOk()) {
    return created.code() == Status::Code::refused ? created : failure("cannot save", created.systemError());
  }
  return fill(file.get(), write);
}

Status SaveTarget::replaceThroughNamedFile(const Write& write) {
  FileDescriptor file;
  std::string name;
  for (int attempt = 0; attempt < NAME_ATTEMPTS && !file.valid(); ++attempt) {
    name = temporaryName();
    file = FileDescriptor(::openat(folder_.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file.valid() && errno != EEXIST) {
      return failure("cannot save", errno);
    }
  }
  if (!file.valid()) {
    return failure("cannot save", EEXIST);
  }
  // Moved, not copied: an allocation that fails now would leave the name.
  TemporaryName temporary(folder_.get(), std::move(name));
  if (Status status = fill(file.get(), write); !status.isOk()) {
    return status;
  }
  if (Status status = putInPlace(file, temporary.name()); !status.isOk()) {
    return status;
  }
  temporary.keep();
  return Status::ok();
}

Status replaceFile(const std::string& path, const SaveTarget::Write& write) {
  PlainLockWait wait;
  SaveTarget target;
  if (Status status = target.open(path, wait); !status.isOk()) {
    return status;
  }
  return target.replace(write);
}
