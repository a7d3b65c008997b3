#include "signals/waits.h"

#include <poll.h>
#include <pthread.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "signals/jobControl.h"
#include "signals/noted.h"
#include "signals/stopSignals.h"

void setJobControlHook(JobControlHook hook, void* context) {
  noted::hook = hook;
  noted::hookContext = context;
}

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
  const JobControlHook hook = noted::hook;
  const auto tell = [hook](JobControlEvent event) {
    if (hook != nullptr) {
      hook(noted::hookContext, event);
    }
  };
  bool changed = false;
  if (noted::stopAsked != 0) {
    noted::stopAsked = 0;
    tell(JobControlEvent::beforeStop);
    stopHere();
    noted::continued = 1;
    changed = true;
  }
  if (noted::continued != 0) {
    noted::continued = 0;
    // A shell's kill sends SIGCONT after the signal it sends a stopped job:
    // that signal, noted already, comes first, and the terminal, perhaps no
    // longer the program's, is not set up for more editing.
    if (noted::arrived != 0) {
      tell(JobControlEvent::afterContinueToEnd);
      return true;
    }
    tell(JobControlEvent::afterContinue);
    changed = true;
  }
  if (noted::resized != 0) {
    noted::resized = 0;
    tell(JobControlEvent::afterResize);
    changed = true;
  }
  return changed;
}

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

// What a wait's poll says.
enum class Polled { ready, woken, failed };

// Polls 'fd' (none when -1) for 'events' and the handlers' pipe, for at most
// 'timeout' (none: no end), with job control and the window's size
// unblocked. A stop signal that came before clearWakes() is not seen here:
// the caller looks first.
Polled pollWoken(int fd, short events, const timespec* timeout) {
  const sigset_t mask = noted::waitMask();
  std::array<pollfd, 2> watched{pollfd{noted::wakeFd(), POLLIN, 0}, pollfd{fd, events, 0}};
  const nfds_t count = fd >= 0 ? 2 : 1;
  const int polled = ::ppoll(watched.data(), count, timeout, &mask);
  if (polled < 0 && errno != EINTR && errno != EAGAIN) {
    return Polled::failed;
  }
  return polled > 0 && watched[1].revents != 0 && fd >= 0 ? Polled::ready : Polled::woken;
}

// What ends a wait once a stop signal or a cancel has come: the cancel, while
// it is pending, else the stop signal.
WaitResult givenUp() { return noted::cancelled != 0 ? WaitResult::cancelled : WaitResult::stopSignal; }

}  // namespace

WaitResult waitForTerminal(int fd, short events) {
  for (;;) {
    noted::clearWakes();
    if (noted::arrived != 0 || noted::cancelled != 0) {
      return givenUp();
    }
    if (actOnTerminalSignals()) {
      return noted::arrived != 0 ? givenUp() : WaitResult::terminalChanged;
    }
    // Failed: not a descriptor poll can watch; let the read or write itself
    // tell. Ctrl-C lets output held with Ctrl-S go: its cancel comes first.
    if (pollWoken(fd, events, nullptr) != Polled::woken) {
      return noted::arrived != 0 || noted::cancelled != 0 ? givenUp() : WaitResult::ready;
    }
  }
}

WaitResult sleepWithSignalsUnblocked(int milliseconds) {
  timespec end{};
  ::clock_gettime(CLOCK_MONOTONIC, &end);
  end.tv_sec += milliseconds / 1000;
  end.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (end.tv_nsec >= 1000000000L) {
    end.tv_sec += 1;
    end.tv_nsec -= 1000000000L;
  }
  noted::clearWakes();
  const int arrivalsBefore = noted::arrivals;
  for (;;) {
    // Ctrl-Z stops the program here too, as at a prompt.
    static_cast<void>(actOnTerminalSignals());
    timespec left{};
    if (noted::arrivals != arrivalsBefore || !timeLeft(end, left) ||
        pollWoken(-1, 0, &left) == Polled::failed) {
      return noted::arrived != 0 || noted::cancelled != 0 ? givenUp() : WaitResult::ready;
    }
    noted::clearWakes();
  }
}

namespace {

// As waitForTerminal, until the descriptor is ready or the wait is given up.
WaitResult waitUntilReady(int fd, short events) {
  for (;;) {
    const WaitResult waited = waitForTerminal(fd, events);
    if (waited != WaitResult::terminalChanged) {
      return waited;
    }
  }
}

}  // namespace

bool waitWithSignalsUnblocked(int fd, short events) {
  return waitUntilReady(fd, events) == WaitResult::ready;
}

namespace {

// How long, in all, the reports may wait for their stream once a stop signal
// has come.
constexpr long REPORT_GRACE_NS = 1000000000L;

// When that time is up; set by the first wait that needs it.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): one for the whole run
timespec graceEnd{-1, 0};

// Waits for 'fd' to take output, with the signals unblocked, until 'giveUp'
// says to give up; it is called before each wait, and may bound the wait by
// setting 'left' and 'bounded'.
template <typename GiveUp>
bool waitForOutput(int fd, GiveUp giveUp) {
  for (;;) {
    noted::clearWakes();
    timespec left{};
    bool bounded = false;
    if (giveUp(left, bounded)) {
      return false;
    }
    if (pollWoken(fd, POLLOUT, bounded ? &left : nullptr) != Polled::woken) {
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

RoomWaited waitForScreen(int fd, void* /*context*/) {
  switch (waitUntilReady(fd, POLLOUT)) {
    case WaitResult::ready:
      return RoomWaited::ready;
    case WaitResult::cancelled:
      // A cancel drops what was to be written; what follows it is written
      // anew.
      return RoomWaited::drop;
    case WaitResult::stopSignal:
    case WaitResult::terminalChanged:
      break;
  }
  return RoomWaited::stop;
}

RoomWaited waitForReport(int fd, void* /*context*/) {
  return waitToReport(fd) ? RoomWaited::ready : RoomWaited::stop;
}

RoomWaited waitForRoomUntilAnotherSignal(int fd, void* arrivalsBefore) {
  return waitUntilAnotherSignal(fd, *static_cast<const int*>(arrivalsBefore)) ? RoomWaited::ready
                                                                              : RoomWaited::stop;
}

InputState waitForAnswer(int fd) {
  switch (waitUntilReady(fd, POLLIN)) {
    case WaitResult::ready:
      return InputState::ready;
    case WaitResult::cancelled:
      // What was typed of the line is gone (the terminal drops it at Ctrl-C);
      // the input goes on after the cancel.
      return InputState::cancelled;
    case WaitResult::stopSignal:
    case WaitResult::terminalChanged:
      break;
  }
  return InputState::ended;
}
