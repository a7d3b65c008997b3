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
volatile std::sig_atomic_t stopAsked = 0;
volatile std::sig_atomic_t continued = 0;
volatile std::sig_atomic_t resized = 0;
JobControlHooks* hooks = nullptr;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

extern "C" void noteSignal(int signal) {
  if (arrived == 0) {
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
  // No SA_RESTART: the wait must return when a signal comes in.
  action.sa_flags = 0;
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
    if (arrived != 0) {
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
