#include "database/newFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/fileDescriptor.h"

namespace {

mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

Status traitsOf(int folder, const std::string& name, FileTraits& traits) {
  struct stat old {};
  if (::fstatat(folder, name.c_str(), &old, 0) == 0) {
    if (S_ISDIR(old.st_mode)) {
      return Status::failed(EISDIR, "");
    }
    traits = {old.st_mode & 07777, true, old.st_uid, old.st_gid};
    return Status::ok();
  }
  if (errno != ENOENT) {
    return Status::failed(errno, "");
  }
  traits.mode = 0666 & ~currentUmask();
  traits.hasOwner = false;
  return Status::ok();
}

namespace {

// Errors by which an attribute cannot be had or set here, which leave it out.
bool attributeSkipped(int error) {
  return error == ENOTSUP || error == EOPNOTSUPP || error == EPERM || error == EACCES || error == ENODATA ||
         error == ERANGE;
}

// Ok for an error that leaves the attribute out; else the failure.
Status unlessSkipped(int error) { return attributeSkipped(error) ? Status::ok() : Status::failed(error, ""); }

// The names of the attributes of 'fd', each ended by a null byte.
Status attributeNames(int fd, std::vector<char>& names) {
  // Sized first, then read: what changes in between is tried once more.
  for (int attempt = 0;; ++attempt) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size <= 0) {
      names.clear();
      return size == 0 ? Status::ok() : unlessSkipped(errno);
    }
    names.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return Status::ok();
    }
    if (errno != ERANGE || attempt == 1) {
      names.clear();
      return unlessSkipped(errno);
    }
  }
}

// Copies the attribute 'name' of 'from' onto 'to'.
Status copyAttribute(int from, const char* name, int to) {
  const ssize_t size = ::fgetxattr(from, name, nullptr, 0);
  if (size < 0) {
    return unlessSkipped(errno);
  }
  std::vector<char> value(static_cast<std::size_t>(size));
  const ssize_t got = size == 0 ? 0 : ::fgetxattr(from, name, value.data(), value.size());
  if (got < 0) {
    return unlessSkipped(errno);
  }
  if (::fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0) != 0) {
    return unlessSkipped(errno);
  }
  return Status::ok();
}

}  // namespace

Status settle(int folder, const std::string& name, int fd, const FileTraits& traits) {
  const FileDescriptor old(
      ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  std::vector<char> names;
  if (old.valid()) {
    if (Status listed = attributeNames(old.get(), names); !listed.isOk()) {
      return listed;
    }
  }
  for (std::size_t at = 0; at < names.size(); at += std::strlen(&names[at]) + 1) {
    if (Status status = copyAttribute(old.get(), &names[at], fd); !status.isOk()) {
      return status;
    }
  }
  // Owner first: a change of owner clears the set-user-ID and set-group-ID
  // bits, which the mode then puts back. A process that may not give the file
  // away keeps it as its own.
  if (traits.hasOwner && ::fchown(fd, traits.owner, traits.group) != 0 && errno != EPERM) {
    return Status::failed(errno, "");
  }
  if (::fchmod(fd, traits.mode) != 0 || ::fsync(fd) != 0) {
    return Status::failed(errno, "");
  }
  return Status::ok();
}
