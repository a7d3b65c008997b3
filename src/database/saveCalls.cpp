/*
 * Forwards a save's sync and rename straight to the system, result and errno untouched.
 */
#include "database/saveCalls.h"

#include <unistd.h>

#include <cstdio>

SaveCalls& SaveCalls::system() {
  // Stateless: shared by every thread.
  static SaveCalls calls;
  return calls;
}

int SaveCalls::fsync(int fd) { return ::fsync(fd); }

int SaveCalls::renameat(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
  // Plain renames thus work even where renameat2 is not supported.
  if (flags == 0) {
    return ::renameat(fromFolder, from, toFolder, to);
  }
  return ::renameat2(fromFolder, from, toFolder, to, flags);
}
