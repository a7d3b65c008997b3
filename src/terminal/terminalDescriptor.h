// The terminal that a descriptor is on, opened again.
#ifndef QUIMBREL_TERMINAL_DESCRIPTOR_H
#define QUIMBREL_TERMINAL_DESCRIPTOR_H

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>

#include "base/fileDescriptor.h"

// The terminal that 'fd' is on, opened again for 'access' (O_RDONLY or
// O_WRONLY) on an open file description of its own that never waits in a read
// or a write: for a caller that waits with the stop signals unblocked
// (signals/waits.h), and must not then keep them blocked in a read or a
// write that waits. Invalid when 'fd' is no terminal or the terminal cannot be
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
