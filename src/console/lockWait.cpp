#include "console/lockWait.h"

#include <poll.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "signals/cancel.h"
#include "signals/stopSignals.h"
#include "signals/waits.h"
#include "terminal/terminalDescriptor.h"

namespace {

// Writes 'line' on standard error if it takes it at once; drops it else: a
// terminal held with Ctrl-S, or a pipe that nobody reads, must not hold the
// save.
void noteWithoutWaiting(const std::string& line) {
  const int fd = withoutWaiting(STDERR_FILENO);
  pollfd ready{fd, POLLOUT, 0};
  // A line this short goes into a pipe whole once poll() says it may.
  if (::poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT) != 0 && line.size() <= PIPE_BUF) {
    // Only a notice: should standard error refuse it, the save goes on.
    static_cast<void>(::write(fd, line.data(), line.size()));
  }
}

Status pauseUnlessSignalled(int milliseconds) {
  // The cancel is left pending: its taker is the save's caller, once the
  // session's end has been reported; until then, the dialogue's output that
  // the screen does not take at once is dropped, not waited for.
  const bool cancelled = sleepWithSignalsUnblocked(milliseconds) == WaitResult::cancelled;
  if (interrupted()) {
    // A cancel that came as well counts: the catalogue is kept, and the
    // session ends at its next wait.
    return Status::error(cancelled ? Status::Code::cancelled : Status::Code::interrupted, "");
  }
  // Once SIGTERM or a hang-up has asked for this save, Ctrl-C no longer
  // counts.
  if (stopSignal() == 0 && cancelled) {
    return Status::error(Status::Code::cancelled, "");
  }
  return Status::ok();
}

void tellWaitingIfTaken(const std::string& path) {
  // Ctrl-C is offered only while it counts (see pause()).
  const char* offer = stopSignal() != 0    ? "\n"
                      : interruptCancels() ? "; Ctrl-C gives the save up, and keeps the activities\n"
                                           : "; Ctrl-C stops without saving\n";
  noteWithoutWaiting("quimbrel: the save of " + path + " waits for another program's lock on its folder" +
                     offer);
}

}  // namespace

SignalledLockWait::SignalledLockWait() : LockWait{pauseUnlessSignalled, tellWaitingIfTaken} {}
