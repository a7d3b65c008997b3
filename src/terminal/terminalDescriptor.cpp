#include "terminal/terminalDescriptor.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>

#include "base/fileDescriptor.h"

namespace {

// Invalid when the name does not lead back to the same terminal: a
// pseudo-terminal's master side is named /dev/ptmx, which opens a new one.
FileDescriptor openAgain(int fd, int access) {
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

}  // namespace

int withoutWaiting(int fd) {
  static const std::array<FileDescriptor, 3> terminals = {openAgain(STDIN_FILENO, O_RDONLY),
                                                          openAgain(STDOUT_FILENO, O_WRONLY),
                                                          openAgain(STDERR_FILENO, O_WRONLY)};
  if (fd < STDIN_FILENO || fd > STDERR_FILENO) {
    return fd;
  }
  const FileDescriptor& opened = terminals.at(static_cast<std::size_t>(fd));
  return opened.valid() ? opened.get() : fd;
}
