// The stop signals, the cancel, job control and the waits where they take
// effect.
//
// The stop signals (SIGHUP, SIGINT, SIGQUIT, SIGTERM) are never blocked, so
// that each is noted the moment it comes and the first keeps its place
// whatever follows. (Two that the system holds pending together, as while the
// program is stopped, it hands on lowest number first: nothing tells which
// came first then.) Their handler only notes, and wakes the waits through a
// pipe, so that one coming between a wait's look at what has arrived and its
// poll still ends the poll. SIGTSTP, SIGCONT and SIGWINCH are blocked but in
// the waits' poll: the program stops (Ctrl-Z) only there, and the hook is
// told from within that wait. Every mask here is the calling thread's, which
// is the process's: the program runs on one thread.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "signals/cancel.h"
#include "signals/jobControl.h"
#include "signals/stopSignals.h"
#include "signals/waits.h"

namespace {

static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");

// Written by the handlers, hence global; atomic, so that a handler and the
// code it interrupts see each other's writes whole.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
// The first stop signal, or 0: set once, by the handler that finds it 0.
std::atomic<int> arrived{0};
// How many stop signals have arrived in all, cancels among them.
std::atomic<int> arrivals{0};
std::atomic<int> cancelMode{0};
// How many cancels have come in all, and how many of those were taken.
std::atomic<int> cancels{0};
int cancelsTaken = 0;
volatile std::sig_atomic_t stopAsked = 0;
volatile std::sig_atomic_t continued = 0;
volatile std::sig_atomic_t resized = 0;
// The pipe through which the handler wakes the waits, -1 until made.
std::atomic<int> wakeRead{-1};
std::atomic<int> wakeWrite{-1};
JobControlHook hook = nullptr;
void* hookContext = nullptr;
// When the reports' time is up, once a stop signal has come; set by the first
// wait that needs it, for the whole run.
long long graceEnd = -1;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

// Installed with SA_RESTART, it may run in the middle of anything, and cuts
// nothing short.
extern "C" void noteSignal(int signal) {
  const int savedErrno = errno;
  if (arrivals.load() < 1000) {
    arrivals.fetch_add(1);
  }
  if (signal == SIGINT && cancelMode != 0) {
    cancels.fetch_add(1);
  } else {
    int none = 0;
    static_cast<void>(arrived.compare_exchange_strong(none, signal));
  }
  const int wake = wakeWrite.load();
  if (wake >= 0) {
    // A full pipe is awake already.
    const char byte = 0;
    static_cast<void>(::write(wake, &byte, 1));
  }
  errno = savedErrno;
}

extern "C" void noteTerminal(int signal) {
  if (signal == SIGTSTP) {
    stopAsked = 1;
  } else if (signal == SIGCONT) {
    continued = 1;
  } else {
    resized = 1;
  }
}

constexpr std::array<int, 4> STOP_SIGNALS = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
constexpr std::array<int, 3> TERMINAL_SIGNALS = {SIGTSTP, SIGCONT, SIGWINCH};

// The stop signals, those of the terminal, or both.
sigset_t ours(bool stops, bool terminal) {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : STOP_SIGNALS) {
    if (stops) {
      sigaddset(&set, signal);
    }
  }
  for (const int signal : TERMINAL_SIGNALS) {
    if (terminal) {
      sigaddset(&set, signal);
    }
  }
  return set;
}

// Installs 'handler' for 'signal', unless whoever started the program had it
// ignored (nohup, a shell without job control): it then stays ignored.
void catchUnlessIgnored(int signal, void (*handler)(int)) {
  struct sigaction old {};
  if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = handler;
  // The other signals here wait while a handler runs.
  action.sa_mask = ours(true, true);
  // The handlers only note, so a call that a signal interrupts is made again;
  // the waits return all the same, woken by the pipe.
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

void clearWakes() {
  const int fd = wakeRead.load();
  std::array<char, 64> bytes{};
  while (fd >= 0 && ::read(fd, bytes.data(), bytes.size()) > 0) {
  }
}

}  // namespace

void holdStopSignals() {
  std::array<int, 2> ends{};
  if (wakeRead.load() < 0 && ::pipe2(ends.data(), O_NONBLOCK | O_CLOEXEC) == 0) {
    wakeRead.store(ends[0]);
    wakeWrite.store(ends[1]);
  }
  const sigset_t terminal = ours(false, true);
  pthread_sigmask(SIG_BLOCK, &terminal, nullptr);
  // Whoever started the program may have left them blocked.
  const sigset_t stops = ours(true, false);
  pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
  for (const int signal : STOP_SIGNALS) {
    catchUnlessIgnored(signal, noteSignal);
  }
  for (const int signal : TERMINAL_SIGNALS) {
    catchUnlessIgnored(signal, noteTerminal);
  }
}

int stopSignal() { return arrived.load(); }

bool interrupted() { return stopSignal() == SIGINT || stopSignal() == SIGQUIT; }

int stopSignalArrivals() { return arrivals.load(); }

void endBySignalIfInterrupted() {
  if (interrupted()) {
    endBySignal(stopSignal());
  }
}

void endBySignal(int signal) {
  // Only what a signal handler may call: the terminal's mode ends the
  // program this way from one.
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

void setInterruptCancels(bool cancels) { cancelMode = cancels ? 1 : 0; }

bool interruptCancels() { return cancelMode != 0; }

bool cancelPending() { return cancels != cancelsTaken; }

bool takeCancel() {
  const bool pending = cancelPending();
  cancelsTaken = cancels;
  return pending;
}

int cancelsSoFar() { return cancels.load(); }

void setJobControlHook(JobControlHook newHook, void* context) {
  hook = newHook;
  hookContext = context;
}

namespace {

void tell(JobControlEvent event) {
  if (hook != nullptr) {
    hook(hookContext, event);
  }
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
    tell(JobControlEvent::beforeStop);
    stopHere();
    continued = 1;
    changed = true;
  }
  if (continued != 0) {
    continued = 0;
    // A shell's kill sends SIGCONT after the signal it sends a stopped job:
    // that signal, noted already, comes first, and the terminal, perhaps no
    // longer the program's, is not set up for more editing.
    if (arrived != 0) {
      tell(JobControlEvent::afterContinueToEnd);
      return true;
    }
    tell(JobControlEvent::afterContinue);
    changed = true;
  }
  if (resized != 0) {
    resized = 0;
    tell(JobControlEvent::afterResize);
    changed = true;
  }
  return changed;
}

constexpr long long BILLION = 1000000000LL;

// Nanoseconds of the monotonic clock.
long long now() {
  timespec time{};
  ::clock_gettime(CLOCK_MONOTONIC, &time);
  return static_cast<long long>(time.tv_sec) * BILLION + time.tv_nsec;
}

enum class Polled { ready, woken, timedOut, failed };

// Polls 'fd' (none when -1) for 'events' and the wake pipe, until 'deadline'
// (of now(); none when -1), with our signals unblocked. A stop signal that
// came before clearWakes() is not seen here: the caller looks first.
Polled pollWoken(int fd, short events, long long deadline = -1) {
  timespec left{};
  if (deadline >= 0) {
    const long long nanoseconds = deadline - now();
    if (nanoseconds <= 0) {
      return Polled::timedOut;
    }
    left = {static_cast<time_t>(nanoseconds / BILLION), static_cast<long>(nanoseconds % BILLION)};
  }
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  for (const int signal : STOP_SIGNALS) {
    sigdelset(&mask, signal);
  }
  for (const int signal : TERMINAL_SIGNALS) {
    sigdelset(&mask, signal);
  }
  std::array<pollfd, 2> watched{pollfd{wakeRead.load(), POLLIN, 0}, pollfd{fd, events, 0}};
  const int polled = ::ppoll(watched.data(), fd >= 0 ? 2 : 1, deadline >= 0 ? &left : nullptr, &mask);
  if (polled < 0 && errno != EINTR && errno != EAGAIN) {
    return Polled::failed;
  }
  return polled > 0 && fd >= 0 && watched[1].revents != 0 ? Polled::ready : Polled::woken;
}

// What ends a wait once a stop signal or a cancel has come: the cancel, while
// it is pending, else the stop signal.
WaitResult givenUp() { return cancelPending() ? WaitResult::cancelled : WaitResult::stopSignal; }

// The user's answers and screen, through changes of the terminal: a stop
// signal ends the input or output; a cancel interrupts it. What was typed of
// the line is gone (the terminal drops it at Ctrl-C), and what was to be
// written is dropped.
InputState waitForUser(int fd, short events) {
  for (;;) {
    switch (waitForTerminal(fd, events)) {
      case WaitResult::ready:
        return InputState::ready;
      case WaitResult::cancelled:
        return InputState::cancelled;
      case WaitResult::stopSignal:
        return InputState::ended;
      case WaitResult::terminalChanged:
        break;
    }
  }
}

}  // namespace

WaitResult waitForTerminal(int fd, short events) {
  for (;;) {
    clearWakes();
    if (arrived != 0 || cancelPending()) {
      return givenUp();
    }
    if (actOnTerminalSignals()) {
      return arrived != 0 ? givenUp() : WaitResult::terminalChanged;
    }
    // Failed: not a descriptor poll can watch; the read or write tells.
    // Ctrl-C lets output held with Ctrl-S go: its cancel comes first.
    if (pollWoken(fd, events) != Polled::woken) {
      return arrived != 0 || cancelPending() ? givenUp() : WaitResult::ready;
    }
  }
}

WaitResult sleepWithSignalsUnblocked(int milliseconds) {
  const long long end = now() + milliseconds * (BILLION / 1000);
  clearWakes();
  const int arrivalsBefore = arrivals;
  for (;;) {
    // Ctrl-Z stops the program here too, as at a prompt.
    static_cast<void>(actOnTerminalSignals());
    if (arrivals != arrivalsBefore || pollWoken(-1, 0, end) != Polled::woken) {
      return arrived != 0 || cancelPending() ? givenUp() : WaitResult::ready;
    }
    clearWakes();
  }
}

InputState waitForScreen(int fd, void* /*context*/) { return waitForUser(fd, POLLOUT); }

InputState waitForAnswer(int fd) { return waitForUser(fd, POLLIN); }

InputState waitForReport(int fd, void* /*context*/) {
  for (;;) {
    clearWakes();
    const bool bounded = arrived != 0;
    if (bounded && graceEnd < 0) {
      graceEnd = now() + BILLION;
    }
    const Polled polled = pollWoken(fd, POLLOUT, bounded ? graceEnd : -1);
    if (polled != Polled::woken) {
      return polled == Polled::timedOut ? InputState::ended : InputState::ready;
    }
  }
}

InputState waitForRoomUntilAnotherSignal(int fd, void* arrivalsBefore) {
  for (;;) {
    clearWakes();
    if (arrivals > *static_cast<const int*>(arrivalsBefore)) {
      return InputState::ended;
    }
    if (pollWoken(fd, POLLOUT) != Polled::woken) {
      return InputState::ready;
    }
  }
}
