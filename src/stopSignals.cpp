#include "stopSignals.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

namespace {

// Written by the handler, hence global.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
volatile std::sig_atomic_t arrived = 0;

extern "C" void noteSignal(int signal) {
  if (arrived == 0) {
    arrived = signal;
  }
}

constexpr int STOP_SIGNALS[] = {SIGHUP, SIGINT, SIGTERM};

sigset_t stopSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : STOP_SIGNALS) {
    sigaddset(&set, signal);
  }
  return set;
}

// The mask in force before the signals were held back, which the waits use.
sigset_t waitMask() {
  sigset_t current;
  sigprocmask(SIG_SETMASK, nullptr, &current);
  for (const int signal : STOP_SIGNALS) {
    sigdelset(&current, signal);
  }
  return current;
}

}  // namespace

void holdStopSignals() {
  const sigset_t set = stopSet();
  sigprocmask(SIG_BLOCK, &set, nullptr);
  struct sigaction action {};
  action.sa_handler = noteSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: the wait must return when a signal comes in.
  action.sa_flags = 0;
  for (const int signal : STOP_SIGNALS) {
    // A signal ignored by whoever started the program (nohup, a background
    // job) stays ignored.
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
      sigaction(signal, &action, nullptr);
    }
  }
}

namespace {

// Lets in what was held back, with the mask of the waits.
void letHeldSignalsIn() {
  const sigset_t mask = waitMask();
  sigset_t old;
  sigprocmask(SIG_SETMASK, &mask, &old);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

int stopSignal() {
  letHeldSignalsIn();
  return arrived;
}

bool waitLettingSignalsIn(int fd, short events) {
  const sigset_t mask = waitMask();
  for (;;) {
    if (arrived != 0) {
      return false;
    }
    pollfd ready{fd, events, 0};
    const int count = ::ppoll(&ready, 1, nullptr, &mask);
    if (count > 0) {
      return true;
    }
    if (count < 0 && errno != EINTR && errno != EAGAIN) {
      // Not a descriptor poll can watch; let the read or write itself tell.
      return true;
    }
  }
}

void sleepLettingSignalsIn(int milliseconds) {
  const sigset_t mask = waitMask();
  const timespec duration{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000};
  static_cast<void>(::ppoll(nullptr, 0, &duration, &mask));
}

void endBySignalIfInterrupted() {
  if (stopSignal() == SIGINT) {
    endBySignal(SIGINT);
  }
}

void endBySignal(int signal) {
  // Should the signal not end the program, it ends by _Exit below.
  static_cast<void>(std::signal(signal, SIG_DFL));
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  static_cast<void>(::raise(signal));
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  // Not reached unless the signal is ignored by the system's rules, as for a
  // process that holds it blocked by other means.
  std::_Exit(128 + signal);
}
