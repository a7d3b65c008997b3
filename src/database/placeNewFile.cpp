// Putting the new file of a save in the place of the old one: the last step
// of SaveTarget::replace(), which gives the new content the file's name only
// while the file is still the one the save expects.
#include "database/saveTarget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "database/temporaryName.h"

namespace {

// Errors by which a file system or kernel says that it does not give a name
// to an unnamed file, or not this way.
bool linkRefused(int error) {
  return error == ENOENT || error == EPERM || error == EACCES || error == EXDEV || error == EINVAL ||
         error == ENOSYS || error == EOPNOTSUPP;
}

}  // namespace

Status SaveTarget::placeUnnamedFile(FileDescriptor& file) {
  // Only now does the new content get a name. linkat() with AT_EMPTY_PATH
  // names the descriptor itself; kernels that refuse it to this process take
  // the same file through /proc.
  const std::string throughProc = "/proc/self/fd/" + std::to_string(file.get());
  bool emptyPathRefused = false;
  std::string name;
  int error = EEXIST;
  for (int attempt = 0; attempt < NAME_ATTEMPTS && error == EEXIST; ++attempt) {
    name = temporaryName();
    if (!emptyPathRefused) {
      if (::linkat(file.get(), "", folder_.get(), name.c_str(), AT_EMPTY_PATH) == 0) {
        error = 0;
        break;
      }
      error = errno;
      if (error == EEXIST) {
        continue;
      }
      if (!linkRefused(error)) {
        break;
      }
      emptyPathRefused = true;
    }
    error = ::linkat(AT_FDCWD, throughProc.c_str(), folder_.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0
                ? 0
                : errno;
  }
  if (error != 0) {
    return linkRefused(error) ? Status::error(Status::Code::refused, "", error)
                              : failure("cannot save", error);
  }
  // Moved, not copied: an allocation that fails now would leave the name.
  TemporaryName temporary(folder_.get(), std::move(name));
  if (Status status = putInPlace(file, temporary.name()); !status.isOk()) {
    return status;
  }
  temporary.keep();
  return Status::ok();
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
