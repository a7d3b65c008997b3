#include "database/saveTarget.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "base/writer.h"
#include "database/followLinks.h"
#include "database/sharedFolder.h"

namespace {

// The buffer through which a new file is written.
constexpr std::size_t WRITE_BUFFER = std::size_t{1} << 20;

// Tries at a free temporary name before a save gives up with EEXIST.
constexpr int NAME_ATTEMPTS = 100;

// Errors by which a file system or kernel will not name an unnamed file.
bool linkRefused(int error) {
  return error == ENOENT || error == EPERM || error == EACCES || error == EXDEV || error == EINVAL ||
         error == ENOSYS || error == EOPNOTSUPP;
}

// 0 for an error by which an extended attribute cannot be had or set here,
// which leaves it out; else the error.
int unlessSkipped(int error) {
  const bool skipped = error == ENOTSUP || error == EOPNOTSUPP || error == EPERM || error == EACCES ||
                       error == ENODATA || error == ERANGE;
  return skipped ? 0 : error;
}

// Copies the extended attributes of the file open at 'from' onto 'to'; 0, or
// the error.
int copyAttributes(int from, int to) {
  const ssize_t size = ::flistxattr(from, nullptr, 0);
  if (size <= 0) {
    return size == 0 ? 0 : unlessSkipped(errno);
  }
  std::vector<char> names(static_cast<std::size_t>(size));
  const ssize_t listed = ::flistxattr(from, names.data(), names.size());
  if (listed < 0) {
    return unlessSkipped(errno);
  }
  std::vector<char> value;
  for (std::size_t at = 0; at < static_cast<std::size_t>(listed); at += std::strlen(&names[at]) + 1) {
    const char* const name = &names[at];
    const ssize_t length = ::fgetxattr(from, name, nullptr, 0);
    value.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    const ssize_t got = length <= 0 ? length : ::fgetxattr(from, name, value.data(), value.size());
    if (got < 0 || ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0) != 0) {
      if (const int error = unlessSkipped(errno); error != 0) {
        return error;
      }
    }
  }
  return 0;
}

}  // namespace

SaveTarget::~SaveTarget() { discard(); }

Status SaveTarget::failure(int error, const char* what) const {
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
  given_ = path;
  resolved_ = path;
  if (Status followed = followLinks(resolved_); !followed.isOk()) {
    return followed.code() == Status::Code::refused
               ? Status::refused(given_ + ": cannot save: " + followed.message())
               : failure(followed.systemError());
  }
  name_ = nameOf(resolved_);
  if (name_.empty()) {
    // No name, or a name that ends in a slash: a folder.
    return failure(resolved_.empty() ? ENOENT : EISDIR);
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
    return failure(errno);
  }
  if (Status locking = lockFolder(folder.get(), given_, wait); !locking.isOk()) {
    // A wait given up is passed on as its pause returned it.
    return locking.code() == Status::Code::failed ? failure(locking.systemError()) : locking;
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
  struct stat status {};
  if (::fstatat(folder_.get(), name_.c_str(), &status, 0) == 0) {
    now = FileIdentity::of(status);
  } else if (errno != ENOENT) {
    return failure(errno);
  }
  return Status::ok();
}

void SaveTarget::discard() {
  writer_.reset();
  file_ = FileDescriptor();
  if (!temporary_.empty()) {
    ::unlinkat(folder_.get(), temporary_.c_str(), 0);
    temporary_.clear();
  }
}

Status SaveTarget::create() {
  discard();
  struct stat old {};
  old_.reset();
  if (::fstatat(folder_.get(), name_.c_str(), &old, 0) == 0) {
    old_ = old;
  } else if (errno != ENOENT) {
    return failure(errno);
  }
  if (old_ && S_ISDIR(old_->st_mode)) {
    return failure(EISDIR);
  }
  // An unnamed file leaves nothing behind should the save be cut short before
  // it is named. Where the file system has none (EISDIR from a kernel that
  // reads the flag as O_DIRECTORY alone), a named temporary file is written
  // instead.
  file_ = FileDescriptor(::openat(folder_.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (!file_.valid()) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return failure(errno);
    }
    if (Status created = newName(file_, temporary_); !created.isOk()) {
      return created;
    }
  }
  writer_.emplace(file_.get(), WRITE_BUFFER);
  return Status::ok();
}

Status SaveTarget::replace() {
  Status status = writer_->flush() ? settle() : failure(writer_->error());
  if (status.isOk() && temporary_.empty()) {
    status = newName(file_, temporary_);
    if (status.code() == Status::Code::refused) {
      status = copyToNamedFile();
    }
  }
  if (status.isOk()) {
    status = putInPlace();
  }
  if (!status.isOk()) {
    discard();
    return status;
  }
  temporary_.clear();
  if (status = syncFolder(); !status.isOk()) {
    return status;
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
  // The rename lasts only once the folder that records it is on the disk. A
  // file system that cannot sync folders says EINVAL, and keeps its renames
  // by other means.
  if (locked_) {
    if (::fsync(folder_.get()) == 0 || errno == EINVAL) {
      return Status::ok();
    }
    return failure(errno, "saved, but not synced to disk");
  }
  // A folder only named cannot be synced: the whole file system is, through
  // any descriptor open on it but one that only names a file: the new file's
  // own, or, for a file put in place by an earlier save, the file opened
  // again.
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
    return failure(errno, "saved, but not synced to disk");
  }
  return Status::ok();
}

Status SaveTarget::settle() const {
  const int file = file_.get();
  // The mode a new file gets where there is no old one: 0666 less the umask.
  if (!old_) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return ::fchmod(file, 0666 & ~mask) != 0 || ::fsync(file) != 0 ? failure(errno) : Status::ok();
  }
  // The extended attributes that may be set here, then owner, group and mode.
  const FileDescriptor from(
      ::openat(folder_.get(), name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (const int error = from.valid() ? copyAttributes(from.get(), file) : 0; error != 0) {
    return failure(error);
  }
  // Owner first: a change of owner clears the set-user-ID and set-group-ID
  // bits, which the mode then puts back. A process that may not give the file
  // away keeps it as its own.
  if ((::fchown(file, old_->st_uid, old_->st_gid) != 0 && errno != EPERM) ||
      ::fchmod(file, old_->st_mode & 07777) != 0 || ::fsync(file) != 0) {
    return failure(errno);
  }
  return Status::ok();
}

Status SaveTarget::newName(FileDescriptor& file, std::string& name) const {
  // An unnamed file is named through /proc, which any process may do;
  // linkat() names a descriptor itself (AT_EMPTY_PATH) only for a privileged
  // one on older kernels. Else a named one is created.
  const bool unnamed = file.valid();
  const std::string throughProc = unnamed ? "/proc/self/fd/" + std::to_string(file.get()) : "";
  int error = EEXIST;
  for (int attempt = 0; attempt < NAME_ATTEMPTS && error == EEXIST; ++attempt) {
    std::string candidate = temporaryName();
    if (unnamed) {
      const int linked =
          ::linkat(AT_FDCWD, throughProc.c_str(), folder_.get(), candidate.c_str(), AT_SYMLINK_FOLLOW);
      error = linked == 0 ? 0 : errno;
    } else {
      file = FileDescriptor(
          ::openat(folder_.get(), candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      error = file.valid() ? 0 : errno;
    }
    if (error == 0) {
      name = std::move(candidate);
      return Status::ok();
    }
  }
  return unnamed && linkRefused(error) ? Status::error(Status::Code::refused, "", error) : failure(error);
}

Status SaveTarget::copyToNamedFile() {
  // The file system will not name the unnamed file: its content goes into a
  // named one, settled in turn.
  FileDescriptor named;
  if (Status created = newName(named, temporary_); !created.isOk()) {
    return created;
  }
  struct stat written {};
  if (::fstat(file_.get(), &written) != 0) {
    return failure(errno);
  }
  for (off_t offset = 0; offset < written.st_size;) {
    const ssize_t sent =
        ::sendfile(named.get(), file_.get(), &offset, static_cast<std::size_t>(written.st_size - offset));
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent <= 0) {
      return failure(sent < 0 ? errno : EIO);
    }
  }
  writer_.reset();
  file_ = std::move(named);
  return settle();
}

Status SaveTarget::putInPlace() {
  if (!locked_) {
    // Kept for syncFolder(); should there be no descriptor to spare, it
    // opens the file again.
    syncThrough_ = FileDescriptor(::fcntl(file_.get(), F_DUPFD_CLOEXEC, 0));
  }
  writer_.reset();
  if (!file_.close()) {
    return failure(errno);
  }
  // Looked at again just before the rename, as late as can be: a file made
  // or changed by a program that does not take the lock since the save
  // looked at it is kept. What happens between this look and the rename
  // is not seen.
  bool changed = false;
  if (expected_) {
    FileIdentity now;
    if (Status status = identity(now); !status.isOk()) {
      return status;
    }
    changed = now != *expected_;
  }
  const int folder = folder_.get();
  const char* const temporary = temporary_.c_str();
  // Where there was no file, none put there since is replaced.
  const bool noReplace = expected_ && !expected_->exists;
  const unsigned flags = noReplace ? RENAME_NOREPLACE : 0;
  int error = EEXIST;
  bool plainRename = false;
  if (!changed) {
    error = ::renameat2(folder, temporary, folder, name_.c_str(), flags) == 0 ? 0 : errno;
  }
  // A file system (or kernel) without the flag: a second name, which is
  // never given over a file either, and the first one removed. Where that
  // is refused too (FAT has no second names), only a plain rename is left.
  if (noReplace && (error == EINVAL || error == ENOSYS || error == EPERM || error == EOPNOTSUPP)) {
    error = ::linkat(folder, temporary, folder, name_.c_str(), 0) == 0 ? 0 : errno;
    if (error == 0) {
      // A crash before the removal leaves two names of the same bytes: the
      // next save removes the temporary one, the same as the file.
      ::unlinkat(folder, temporary, 0);
    } else if (linkRefused(error)) {
      error = ::renameat(folder, temporary, folder, name_.c_str()) == 0 ? 0 : errno;
      // A plain rename meets EEXIST only at a folder in the way: no change.
      plainRename = true;
    }
  }
  if (error == EEXIST && !plainRename && (changed || noReplace)) {
    return Status::error(Status::Code::changed, given_ + ": cannot save: another program keeps changing it");
  }
  if (error != 0) {
    return failure(error);
  }
  placed_ = true;
  return Status::ok();
}
