#include "signals/stopSignals.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>

#include "signals/noted.h"

// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables): see noted.h
volatile std::sig_atomic_t noted::arrived = 0;
volatile std::sig_atomic_t noted::arrivals = 0;
volatile std::sig_atomic_t noted::cancelMode = 0;
volatile std::sig_atomic_t noted::cancelled = 0;
volatile std::sig_atomic_t noted::stopAsked = 0;
volatile std::sig_atomic_t noted::continued = 0;
volatile std::sig_atomic_t noted::resized = 0;
JobControlHooks* noted::hooks = nullptr;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

namespace {

// Only records: installed with SA_RESTART, it may run in the middle of
// anything, and cuts nothing short.
extern "C" void noteSignal(int signal) {
  if (noted::arrivals < 1000) {
    noted::arrivals = noted::arrivals + 1;
  }
  if (signal == SIGINT && noted::cancelMode != 0) {
    noted::cancelled = 1;
  } else if (noted::arrived == 0) {
    noted::arrived = signal;
  }
}

extern "C" void noteStop(int /*signal*/) { noted::stopAsked = 1; }
extern "C" void noteContinue(int /*signal*/) { noted::continued = 1; }
extern "C" void noteResize(int /*signal*/) { noted::resized = 1; }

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

// Installs 'handler' for 'signal', unless whoever started the program had it
// ignored (nohup, a shell without job control): it then stays ignored.
void catchUnlessIgnored(int signal, void (*handler)(int), const sigset_t& blockedDuring) {
  struct sigaction old {};
  if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = handler;
  // The stop signals wait while a handler runs: one that nested would take
  // the place of the one already arriving.
  action.sa_mask = blockedDuring;
  // The handlers only record, so a call that a signal interrupts is made
  // again; the waits (ppoll) return all the same.
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

}  // namespace

// Every mask here is the calling thread's (pthread_sigmask): a second thread
// (the save's write-ahead) may run, and a process-wide change (sigprocmask)
// is not defined once one does. The waits run on the main thread only.

sigset_t noted::waitMask() {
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

void noted::takePending() {
  const sigset_t mask = waitMask();
  sigset_t old;
  pthread_sigmask(SIG_SETMASK, &mask, &old);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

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

int stopSignal() {
  noted::takePending();
  return noted::arrived;
}

bool interrupted() {
  const int signal = stopSignal();
  return signal == SIGINT || signal == SIGQUIT;
}

int stopSignalArrivals() {
  noted::takePending();
  return noted::arrivals;
}

NotingStopSignals::NotingStopSignals() {
  const sigset_t stops = stopSet();
  pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

NotingStopSignals::~NotingStopSignals() {
  const sigset_t stops = stopSet();
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

void endBySignalIfInterrupted() {
  if (interrupted()) {
    endBySignal(stopSignal());
  }
}

void endBySignal(int signal) {
  // Only what a signal handler may call: the terminal's mode ends the
  // program this way from one (terminalMode.cpp).
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  static_cast<void>(::sigaction(signal, &byDefault, nullptr));
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, signal);
  // Should the signal be blocked, it takes effect as it is unblocked.
  static_cast<void>(::raise(signal));
  pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
  // Not reached unless the system's rules keep the signal from ending the
  // program.
  ::_exit(128 + signal);
}
