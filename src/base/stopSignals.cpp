#include "base/stopSignals.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

namespace {

// Written by the handlers, hence global.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
volatile std::sig_atomic_t arrived = 0;
// How many stop signals have arrived in all, a cancel among them.
volatile std::sig_atomic_t arrivals = 0;
// Whether SIGINT cancels (letInterruptCancel), and whether a cancel waits to
// be taken.
volatile std::sig_atomic_t cancelMode = 0;
volatile std::sig_atomic_t cancelled = 0;
volatile std::sig_atomic_t stopAsked = 0;
volatile std::sig_atomic_t continued = 0;
volatile std::sig_atomic_t resized = 0;
JobControlHooks* hooks = nullptr;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

// Only records: installed with SA_RESTART, it may run in the middle of
// anything, and cuts nothing short.
extern "C" void noteSignal(int signal) {
  if (arrivals < 1000) {
    arrivals = arrivals + 1;
  }
  if (signal == SIGINT && cancelMode != 0) {
    cancelled = 1;
  } else if (arrived == 0) {
    arrived = signal;
  }
}

extern "C" void noteStop(int /*signal*/) { stopAsked = 1; }
extern "C" void noteContinue(int /*signal*/) { continued = 1; }
extern "C" void noteResize(int /*signal*/) { resized = 1; }

constexpr int STOP_SIGNALS[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

struct Handled {
  int signal;
  void (*handler)(int);
};
constexpr Handled TERMINAL_SIGNALS[] = {{SIGTSTP, noteStop}, {SIGCONT, noteContinue}, {SIGWINCH, noteResize}};

sigset_t stopSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : STOP_SIGNALS) {
    sigaddset(&set, signal);
  }
  return set;
}

sigset_t heldSet() {
  sigset_t set = stopSet();
  for (const Handled& handled : TERMINAL_SIGNALS) {
    sigaddset(&set, handled.signal);
  }
  return set;
}

// Every mask here is the calling thread's (pthread_sigmask): a second thread
// (the save's write-ahead) may run, and a process-wide change (sigprocmask)
// is not defined once one does. The waits run on the main thread only.

// The mask in force before the signals were held back, which the waits use.
sigset_t waitMask() {
  sigset_t current;
  pthread_sigmask(SIG_SETMASK, nullptr, &current);
  for (const int signal : STOP_SIGNALS) {
    sigdelset(&current, signal);
  }
  for (const Handled& handled : TERMINAL_SIGNALS) {
    sigdelset(&current, handled.signal);
  }
  return current;
}

// Installs 'handler' for 'signal', unless whoever started the program had it
// ignored (nohup, a shell without job control): it then stays ignored.
void catchUnlessIgnored(int signal, void (*handler)(int), const sigset_t& heldDuring) {
  struct sigaction old {};
  if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = handler;
  // The stop signals wait while a handler runs: one that nested would take
  // the place of the one already arriving.
  action.sa_mask = heldDuring;
  // The handlers only record, so a call that a signal interrupts is made
  // again; the waits (ppoll) return all the same.
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

}  // namespace

void holdStopSignals() {
  holdStopSignalsInThisThread();
  const sigset_t stops = stopSet();
  for (const int signal : STOP_SIGNALS) {
    catchUnlessIgnored(signal, noteSignal, stops);
  }
  for (const Handled& handled : TERMINAL_SIGNALS) {
    catchUnlessIgnored(handled.signal, handled.handler, stops);
  }
}

void holdStopSignalsInThisThread() {
  const sigset_t held = heldSet();
  pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

void setJobControlHooks(JobControlHooks* newHooks) { hooks = newHooks; }

namespace {

// Lets in what was held back, with the mask of the waits.
void letHeldSignalsIn() {
  const sigset_t mask = waitMask();
  sigset_t old;
  pthread_sigmask(SIG_SETMASK, &mask, &old);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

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
  bool changed = false;
  if (stopAsked != 0) {
    stopAsked = 0;
    if (hooks != nullptr) {
      hooks->beforeStop();
    }
    stopHere();
    continued = 1;
    changed = true;
  }
  if (continued != 0) {
    continued = 0;
    // A shell's kill sends SIGCONT after the signal it sends a stopped job:
    // that signal comes first, and the terminal, perhaps no longer the
    // program's, is not set up for more editing.
    letHeldSignalsIn();
    if (arrived != 0) {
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
  if (resized != 0) {
    resized = 0;
    if (hooks != nullptr) {
      hooks->afterResize();
    }
    changed = true;
  }
  return changed;
}

}  // namespace

int stopSignal() {
  letHeldSignalsIn();
  return arrived;
}

bool interrupted() {
  const int signal = stopSignal();
  return signal == SIGINT || signal == SIGQUIT;
}

WaitResult waitForTerminal(int fd, short events) {
  const sigset_t mask = waitMask();
  for (;;) {
    if (arrived != 0 || cancelled != 0) {
      return WaitResult::stopSignal;
    }
    if (actOnTerminalSignals()) {
      return arrived != 0 ? WaitResult::stopSignal : WaitResult::terminalChanged;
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

void sleepLettingSignalsIn(int milliseconds) {
  const sigset_t mask = waitMask();
  const timespec duration{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000};
  static_cast<void>(::ppoll(nullptr, 0, &duration, &mask));
}

bool waitLettingSignalsIn(int fd, short events) {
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

void letInterruptCancel(bool cancels) { cancelMode = cancels ? 1 : 0; }

bool interruptCancels() { return cancelMode != 0; }

bool cancelPending() {
  letHeldSignalsIn();
  return cancelled != 0;
}

bool takeCancel() {
  const bool pending = cancelPending();
  cancelled = 0;
  return pending;
}

int stopSignalArrivals() {
  letHeldSignalsIn();
  return arrivals;
}

NotingStopSignals::NotingStopSignals() {
  const sigset_t stops = stopSet();
  pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

NotingStopSignals::~NotingStopSignals() {
  const sigset_t stops = stopSet();
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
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

// Waits for 'fd' to take output, letting the signals in, until 'done' says to
// give up; 'timeout' is called before each wait and may set one.
template <typename GiveUp>
bool waitForOutput(int fd, GiveUp giveUp) {
  const sigset_t mask = waitMask();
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
    if (arrived == 0) {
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
  return waitForOutput(
      fd, [arrivalsBefore](timespec& /*left*/, bool& /*bounded*/) { return arrivals > arrivalsBefore; });
}

void endBySignalIfInterrupted() {
  if (interrupted()) {
    endBySignal(stopSignal());
  }
}

void endBySignal(int signal) {
  // Should the signal not end the program, it ends by _Exit below.
  static_cast<void>(std::signal(signal, SIG_DFL));
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  static_cast<void>(::raise(signal));
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  // Not reached unless the signal is ignored by the system's rules, as for a
  // process that holds it blocked by other means.
  std::_Exit(128 + signal);
}
