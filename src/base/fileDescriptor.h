// Ownership of a POSIX file descriptor.
#ifndef QUIMBREL_FILE_DESCRIPTOR_H
#define QUIMBREL_FILE_DESCRIPTOR_H

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <utility>

// Closes the descriptor it owns when destroyed. Call close() where the result
// of closing matters (a file that was written).
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~FileDescriptor() { reset(); }

  bool valid() const { return fd_ >= 0; }
  int get() const { return fd_; }

  // Closes the descriptor now; false (with errno set) when close failed.
  bool close() {
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  void reset() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }

  int fd_ = -1;
};

// The terminal that 'fd' is on, opened again for 'access' (O_RDONLY or
// O_WRONLY) on an open file description of its own that never waits in a read
// or a write: for a caller that waits letting the stop signals in
// (stopSignals.h), and must not then hold them back in a read or a write
// that waits. Invalid when 'fd' is no terminal or the terminal cannot be
// opened.
// Invalid too when the name does not lead back to the same terminal: a
// pseudo-terminal's master side is named /dev/ptmx, which opens a new one;
// the caller then keeps to 'fd'.
inline FileDescriptor openTerminalWithoutWaiting(int fd, int access = O_RDONLY) {
  std::array<char, PATH_MAX> name{};
  struct stat given {};
  if (::ttyname_r(fd, name.data(), name.size()) != 0 || ::fstat(fd, &given) != 0) {
    return FileDescriptor();
  }
  // Every master side has the device of /dev/ptmx; only its number tells
  // one from another, and a master is never reached again by a name.
#ifdef TIOCGPTN
  unsigned int masterNumber = 0;
  if (::ioctl(fd, TIOCGPTN, &masterNumber) == 0) {
    return FileDescriptor();
  }
#endif
  FileDescriptor opened(::open(name.data(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat reached {};
  if (!opened.valid() || ::fstat(opened.get(), &reached) != 0 || !S_ISCHR(reached.st_mode) ||
      reached.st_rdev != given.st_rdev) {
    return FileDescriptor();
  }
  return opened;
}

#endif
