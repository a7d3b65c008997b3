#include "signals/stopSignals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

#include "signals/noted.h"

// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables): see noted.h
std::atomic<int> noted::arrived{0};
std::atomic<int> noted::arrivals{0};
std::atomic<int> noted::cancels{0};
std::atomic<int> noted::cancelMode{0};
std::atomic<int> noted::cancelled{0};
volatile std::sig_atomic_t noted::stopAsked = 0;
volatile std::sig_atomic_t noted::continued = 0;
volatile std::sig_atomic_t noted::resized = 0;
JobControlHook noted::hook = nullptr;
void* noted::hookContext = nullptr;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

namespace {

static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");

// The pipe through which the handlers wake the waits: its read and write
// ends, -1 until made.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables): see noted.h
std::atomic<int> wakeRead{-1};
std::atomic<int> wakeWrite{-1};
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

// Only records, and wakes the waits: installed with SA_RESTART, it may run in
// the middle of anything, and cuts nothing short. The stop signals are never
// blocked, so that each is noted the moment it comes, and the first one
// keeps its place whatever follows.
extern "C" void noteSignal(int signal) {
  const int savedErrno = errno;
  if (noted::arrivals.load() < 1000) {
    noted::arrivals.fetch_add(1);
  }
  if (signal == SIGINT && noted::cancelMode != 0) {
    noted::cancelled = 1;
    noted::cancels.fetch_add(1);
  } else {
    int none = 0;
    static_cast<void>(noted::arrived.compare_exchange_strong(none, signal));
  }
  const int wake = wakeWrite.load();
  if (wake >= 0) {
    // A full pipe is awake already.
    const char byte = 0;
    static_cast<void>(::write(wake, &byte, 1));
  }
  errno = savedErrno;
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

sigset_t terminalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const Handled& handled : TERMINAL_SIGNALS) {
    sigaddset(&set, handled.signal);
  }
  return set;
}

sigset_t heldSet() {
  sigset_t set = terminalSet();
  for (const int signal : STOP_SIGNALS) {
    sigaddset(&set, signal);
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
  // The other signals of this folder wait while a handler runs.
  action.sa_mask = blockedDuring;
  // The handlers only record, so a call that a signal interrupts is made
  // again; the waits return all the same, woken by the pipe.
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

}  // namespace

// Every mask here is the calling thread's (pthread_sigmask), which is the
// process's: the program runs on one thread.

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

int noted::wakeFd() { return wakeRead.load(); }

void noted::clearWakes() {
  const int fd = wakeRead.load();
  std::array<char, 64> bytes{};
  while (fd >= 0 && ::read(fd, bytes.data(), bytes.size()) > 0) {
  }
}

void holdStopSignals() {
  std::array<int, 2> ends{};
  if (wakeRead.load() < 0 && ::pipe2(ends.data(), O_NONBLOCK | O_CLOEXEC) == 0) {
    wakeRead.store(ends[0]);
    wakeWrite.store(ends[1]);
  }
  const sigset_t terminal = terminalSet();
  pthread_sigmask(SIG_BLOCK, &terminal, nullptr);
  // Whoever started the program may have left them blocked.
  const sigset_t stops = stopSet();
  pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
  const sigset_t held = heldSet();
  for (const int signal : STOP_SIGNALS) {
    catchUnlessIgnored(signal, noteSignal, held);
  }
  for (const Handled& handled : TERMINAL_SIGNALS) {
    catchUnlessIgnored(handled.signal, handled.handler, held);
  }
}

int stopSignal() { return noted::arrived.load(); }

bool interrupted() {
  const int signal = stopSignal();
  return signal == SIGINT || signal == SIGQUIT;
}

int stopSignalArrivals() { return noted::arrivals.load(); }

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
