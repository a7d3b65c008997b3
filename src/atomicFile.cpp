#include "atomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

#include "fileDescriptor.h"
#include "writer.h"

namespace {

// As the kernel allows, before it gives up with ELOOP.
constexpr int MAX_LINKS = 40;
constexpr std::size_t WRITE_BUFFER = std::size_t{1} << 20;

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows symbolic links from 'path' to the file they lead to, which need not
// exist yet. Returns false, with errno set, when a link cannot be read.
bool resolveLinks(std::string& path) {
  for (int hops = 0; hops < MAX_LINKS; ++hops) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
      return errno == ENOENT;
    }
    if (!S_ISLNK(status.st_mode)) {
      return true;
    }
    std::vector<char> target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : PATH_MAX) + 1);
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) {
      return false;
    }
    if (static_cast<std::size_t>(length) == target.size()) {
      // The link changed while it was read; look again.
      continue;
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
  errno = ELOOP;
  return false;
}

mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Cleans up after a failed replacement: removes the temporary file unless it
// has been renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  TemporaryFile(TemporaryFile&&) = delete;
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  ~TemporaryFile() {
    if (!kept_) {
      ::unlink(path_.c_str());
    }
  }
  std::string& path() { return path_; }
  void keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

}  // namespace

Status replaceFile(const std::string& path, const std::function<void(Writer&)>& write) {
  const auto failure = [&path](const char* what, int error) {
    return Status::error(path + ": " + what + ": " + std::strerror(error));
  };

  std::string target = path;
  if (!resolveLinks(target)) {
    return failure("cannot save", errno);
  }
  mode_t mode = 0666 & ~currentUmask();
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else if (errno != ENOENT) {
    return failure("cannot save", errno);
  }

  // Opened first, so that a folder that cannot be synced stops the save
  // before anything has changed.
  FileDescriptor folder(::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) {
    return failure("cannot save", errno);
  }

  std::string pattern = target + ".XXXXXX";
  FileDescriptor file(::mkstemp(pattern.data()));
  if (!file.valid()) {
    return failure("cannot save", errno);
  }
  TemporaryFile temporary(pattern);

  Writer writer(file.get(), WRITE_BUFFER);
  write(writer);
  if (!writer.flush()) {
    return failure("cannot save", writer.error());
  }
  if (::fchmod(file.get(), mode) != 0 || ::fsync(file.get()) != 0 || !file.close()) {
    return failure("cannot save", errno);
  }
  if (::rename(temporary.path().c_str(), target.c_str()) != 0) {
    return failure("cannot save", errno);
  }
  temporary.keep();

  // The rename lasts only once the folder that records it is on the disk. A
  // file system that cannot sync folders says EINVAL, and keeps its renames
  // by other means.
  if (::fsync(folder.get()) != 0 && errno != EINVAL) {
    return failure("saved, but not synced to disk", errno);
  }
  return Status::ok();
}
