// The save's wait for another program's lock, as the user sees it.
#ifndef QUIMBREL_LOCK_WAIT_H
#define QUIMBREL_LOCK_WAIT_H

#include "database/sharedFolder.h"

// Pauses with the stop signals unblocked, so that Ctrl-C or Ctrl-\ gives the
// save up: Code::interrupted, or Code::cancelled when a cancel (Ctrl-C at a
// terminal) came, which is left pending for the save's caller to take.
// SIGHUP and SIGTERM asked for this very save, which goes on waiting. The
// line that tells of the wait goes to standard error only if it takes it at
// once: the save never waits for it.
struct SignalledLockWait : LockWait {
  SignalledLockWait();
};

#endif
