#include "signals/waits.h"

#include <poll.h>
#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "signals/cancel.h"
#include "signals/jobControl.h"
#include "signals/noted.h"
#include "signals/stopSignals.h"

void setJobControlHooks(JobControlHooks* hooks) { noted::hooks = hooks; }

namespace {

// Stops the program as Ctrl-Z would have without a handler, and comes back
// when it is continued. A process group that no shell waits on (orphaned) is
// not stopped: the system drops the signal, and the program goes on.
void stopHere() {
  struct sigaction caught {};
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(SIGTSTP, &byDefault, &caught);
  static_cast<void>(::raise(SIGTSTP));
  sigset_t stopAndGoOn;
  sigemptyset(&stopAndGoOn);
  sigaddset(&stopAndGoOn, SIGTSTP);
  sigaddset(&stopAndGoOn, SIGCONT);
  // The stop takes effect here; SIGCONT's handler runs as the program goes on.
  sigset_t old;
  pthread_sigmask(SIG_UNBLOCK, &stopAndGoOn, &old);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  sigaction(SIGTSTP, &caught, nullptr);
}

// Acts on the signals of job control and of the window's size that have
// arrived; true when any had.
bool actOnTerminalSignals() {
  JobControlHooks* const hooks = noted::hooks;
  bool changed = false;
  if (noted::stopAsked != 0) {
    noted::stopAsked = 0;
    if (hooks != nullptr) {
      hooks->beforeStop();
    }
    stopHere();
    noted::continued = 1;
    changed = true;
  }
  if (noted::continued != 0) {
    noted::continued = 0;
    // A shell's kill sends SIGCONT after the signal it sends a stopped job:
    // that signal comes first, and the terminal, perhaps no longer the
    // program's, is not set up for more editing.
    noted::takePending();
    if (noted::arrived != 0) {
      if (hooks != nullptr) {
        hooks->afterContinueToEnd();
      }
      return true;
    }
    if (hooks != nullptr) {
      hooks->afterContinue();
    }
    changed = true;
  }
  if (noted::resized != 0) {
    noted::resized = 0;
    if (hooks != nullptr) {
      hooks->afterResize();
    }
    changed = true;
  }
  return changed;
}

}  // namespace

WaitResult waitForTerminal(int fd, short events) {
  const sigset_t mask = noted::waitMask();
  for (;;) {
    if (noted::arrived != 0 || noted::cancelled != 0) {
      return WaitResult::stopSignal;
    }
    if (actOnTerminalSignals()) {
      return noted::arrived != 0 ? WaitResult::stopSignal : WaitResult::terminalChanged;
    }
    pollfd ready{fd, events, 0};
    const int count = ::ppoll(&ready, 1, nullptr, &mask);
    if (count > 0) {
      return WaitResult::ready;
    }
    if (count < 0 && errno != EINTR && errno != EAGAIN) {
      // Not a descriptor poll can watch; let the read or write itself tell.
      return WaitResult::ready;
    }
  }
}

void sleepWithSignalsUnblocked(int milliseconds) {
  const sigset_t mask = noted::waitMask();
  const timespec duration{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000};
  static_cast<void>(::ppoll(nullptr, 0, &duration, &mask));
}

bool waitWithSignalsUnblocked(int fd, short events) {
  for (;;) {
    switch (waitForTerminal(fd, events)) {
      case WaitResult::ready:
        return true;
      case WaitResult::stopSignal:
        return false;
      case WaitResult::terminalChanged:
        break;
    }
  }
}

namespace {

// How long, in all, the reports may wait for their stream once a stop signal
// has come.
constexpr long REPORT_GRACE_NS = 1000000000L;

// When that time is up; set by the first wait that needs it.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): one for the whole run
timespec graceEnd{-1, 0};

// The time left until 'end', or nothing when it has passed.
bool timeLeft(const timespec& end, timespec& left) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  long long nanoseconds =
      (static_cast<long long>(end.tv_sec) - now.tv_sec) * 1000000000LL + end.tv_nsec - now.tv_nsec;
  if (nanoseconds <= 0) {
    return false;
  }
  left.tv_sec = static_cast<time_t>(nanoseconds / 1000000000LL);
  left.tv_nsec = static_cast<long>(nanoseconds % 1000000000LL);
  return true;
}

// Waits for 'fd' to take output, with the signals unblocked, until 'giveUp'
// says to give up; it is called before each wait, and may bound the wait by
// setting 'left' and 'bounded'.
template <typename GiveUp>
bool waitForOutput(int fd, GiveUp giveUp) {
  const sigset_t mask = noted::waitMask();
  for (;;) {
    timespec left{};
    bool bounded = false;
    if (giveUp(left, bounded)) {
      return false;
    }
    pollfd ready{fd, POLLOUT, 0};
    const int count = ::ppoll(&ready, 1, bounded ? &left : nullptr, &mask);
    if (count > 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) {
      return true;
    }
  }
}

}  // namespace

bool waitToReport(int fd) {
  return waitForOutput(fd, [](timespec& left, bool& bounded) {
    if (noted::arrived == 0) {
      return false;
    }
    if (graceEnd.tv_sec < 0) {
      ::clock_gettime(CLOCK_MONOTONIC, &graceEnd);
      graceEnd.tv_sec += REPORT_GRACE_NS / 1000000000L;
    }
    bounded = true;
    return !timeLeft(graceEnd, left);
  });
}

bool waitUntilAnotherSignal(int fd, int arrivalsBefore) {
  return waitForOutput(fd, [arrivalsBefore](timespec& /*left*/, bool& /*bounded*/) {
    return noted::arrivals > arrivalsBefore;
  });
}

OutputWait::Outcome ScreenWait::waitForRoom(int fd) {
  if (waitWithSignalsUnblocked(fd, POLLOUT)) {
    return Outcome::ready;
  }
  // A cancel drops what was to be written; what follows it is written anew.
  return cancelPending() ? Outcome::drop : Outcome::stop;
}

OutputWait::Outcome ReportWait::waitForRoom(int fd) {
  return waitToReport(fd) ? Outcome::ready : Outcome::stop;
}

OutputWait::Outcome UntilAnotherSignalWait::waitForRoom(int fd) {
  return waitUntilAnotherSignal(fd, arrivalsBefore_) ? Outcome::ready : Outcome::stop;
}

bool AnswerWait::waitForInput(int fd) {
  if (waitWithSignalsUnblocked(fd, POLLIN)) {
    return true;
  }
  // What was typed of the line is gone (the terminal drops it at Ctrl-C);
  // the input goes on after the cancel.
  leaveIfCancelled();
  return false;
}
