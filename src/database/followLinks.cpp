#include "database/followLinks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

namespace {

// As many links as the kernel follows before it gives up with ELOOP.
constexpr int MAX_LINKS = 40;

Status systemFailure(int error) { return Status::failed(error, std::strerror(error)); }

// Whether a link, in 'folder', may be followed. The kernel protects shared
// folders so (fs.protected_symlinks); the save follows links itself, so it
// applies the rule whatever the machine's setting. In a sticky folder that
// all may write to, anyone may plant a link under a name another user's
// program is about to open.
bool mayFollow(const struct stat& link, const struct stat& folder) {
  constexpr mode_t shared = S_ISVTX | S_IWOTH;
  return (folder.st_mode & shared) != shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

}  // namespace

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Status followLinks(std::string& path) {
  for (int followed = 0;; ++followed) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
      return errno == ENOENT ? Status::ok() : systemFailure(errno);
    }
    if (!S_ISLNK(status.st_mode)) {
      return Status::ok();
    }
    if (followed == MAX_LINKS) {
      return systemFailure(ELOOP);
    }
    struct stat folder {};
    if (::stat(folderOf(path).c_str(), &folder) != 0) {
      return systemFailure(errno);
    }
    if (!mayFollow(status, folder)) {
      return Status::refused(path +
                             " is a link owned by another user in a folder open to all; it is not followed");
    }
    // A link holds less than PATH_MAX bytes.
    std::array<char, PATH_MAX> target{};
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) {
      return systemFailure(errno);
    }
    if (length == 0 || static_cast<std::size_t>(length) == target.size()) {
      return systemFailure(length == 0 ? ENOENT : ENAMETOOLONG);
    }
    const std::string_view next(target.data(), static_cast<std::size_t>(length));
    if (next.front() == '/') {
      path = next;
    } else {
      path = folderOf(path);
      path += '/';
      path += next;
    }
  }
}

Status openFollowingLinks(const std::string& path, int flags, FileDescriptor& file) {
  file = FileDescriptor();
  std::string resolved = path;
  if (Status followed = followLinks(resolved); !followed.isOk()) {
    return followed.systemError() == ENOENT
               ? Status::error(Status::Code::notFound, followed.message(), ENOENT)
               : followed;
  }
  // Not a link when it was looked at: one put in its place since is not
  // followed either.
  file = FileDescriptor(::open(resolved.c_str(), flags | O_NOFOLLOW));
  if (file.valid()) {
    return Status::ok();
  }
  const int error = errno;
  return error == ENOENT ? Status::error(Status::Code::notFound, std::strerror(error), error)
                         : systemFailure(error);
}
