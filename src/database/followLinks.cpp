#include "database/followLinks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

#include "terminal/safeDisplay.h"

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

namespace {

// Joins 'name' onto 'folder', a path without links ("" for the current
// folder).
std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) {
    return name;
  }
  return folder.back() == '/' ? folder + name : folder + '/' + name;
}

// Takes the next component off the front of 'rest', passing over empty ones
// and "."; "" when none is left.
std::string takeComponent(std::string& rest) {
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    std::string component = rest.substr(0, slash);
    rest.erase(0, slash == std::string::npos ? slash : slash + 1);
    if (!component.empty() && component != ".") {
      return component;
    }
  }
  return "";
}

// The folder that holds 'done', a path without links: found by its own text.
std::string parentOf(const std::string& done) {
  const std::size_t slash = done.rfind('/');
  const std::string last = slash == std::string::npos ? done : done.substr(slash + 1);
  if (done.empty() || last == "..") {
    return joined(done, "..");
  }
  if (done == "/") {
    return done;
  }
  return slash == std::string::npos ? "" : done.substr(0, slash == 0 ? 1 : slash);
}

// What the link 'next', in the folder 'done', holds, into 'target'; refused
// when it may not be followed.
Status readFollowable(const std::string& done, const std::string& next, const struct stat& link,
                      std::string& target) {
  // A link holds less than PATH_MAX bytes.
  std::array<char, PATH_MAX> held{};
  const ssize_t length = ::readlink(next.c_str(), held.data(), held.size());
  if (length <= 0 || static_cast<std::size_t>(length) == held.size()) {
    return systemFailure(length < 0 ? errno : length == 0 ? ENOENT : ENAMETOOLONG);
  }
  target.assign(held.data(), static_cast<std::size_t>(length));
  struct stat folder {};
  if (::stat(done.empty() ? "." : done.c_str(), &folder) != 0) {
    return systemFailure(errno);
  }
  if (!mayFollow(link, folder)) {
    return Status::refused(shownInMessage(next) + " is a link to " + shownInMessage(target) +
                           " owned by another user in a folder open to all; it is not followed");
  }
  return Status::ok();
}

}  // namespace

Status followLinks(std::string& path) {
  // Each component is looked at in turn, so that a link that is a folder on
  // the way is held to the same rule as the last one. 'done' is the part
  // looked at, which holds no link; 'rest' the part still to look at.
  if (path.empty()) {
    return Status::ok();
  }
  std::string done = path.front() == '/' ? "/" : "";
  std::string rest = path;
  // A name that ends in a slash stands for a folder, and keeps its slash.
  const bool endsInSlash = path.back() == '/' && path != "/";
  int followed = 0;
  for (std::string component = takeComponent(rest); !component.empty(); component = takeComponent(rest)) {
    if (component == "..") {
      done = parentOf(done);
      continue;
    }
    const std::string next = joined(done, component);
    struct stat status {};
    if (::lstat(next.c_str(), &status) != 0) {
      if (errno != ENOENT) {
        return systemFailure(errno);
      }
      // What does not exist holds no link: the rest is taken as it is.
      done = next;
      break;
    }
    if (!S_ISLNK(status.st_mode)) {
      done = next;
      continue;
    }
    if (followed++ == MAX_LINKS) {
      return systemFailure(ELOOP);
    }
    std::string leadsTo;
    if (Status read = readFollowable(done, next, status, leadsTo); !read.isOk()) {
      return read;
    }
    if (leadsTo.front() == '/') {
      done = "/";
    }
    leadsTo += '/';
    rest = leadsTo.append(rest);
  }
  for (std::string component = takeComponent(rest); !component.empty(); component = takeComponent(rest)) {
    done = joined(done, component);
  }
  if (done.empty()) {
    done = ".";
  }
  if (endsInSlash && done.back() != '/') {
    done += '/';
  }
  path = std::move(done);
  return Status::ok();
}
