#include "terminal/terminalMode.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <iterator>

#include "signals/stopSignals.h"

namespace {

bool sameSettings(const termios& one, const termios& other) {
  return one.c_iflag == other.c_iflag && one.c_oflag == other.c_oflag && one.c_cflag == other.c_cflag &&
         one.c_lflag == other.c_lflag &&
         std::equal(std::begin(one.c_cc), std::end(one.c_cc), std::begin(other.c_cc));
}

// For the handler of the signals that end the program: the terminal to put
// back, -1 while there is none, its settings, and the working mode, when
// known (workingKept).
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
std::atomic<int> restoredFd{-1};
termios restoredSettings{};
std::atomic<bool> workingKept{false};
termios keptWorking{};
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");

// Puts the terminal back, with what a signal handler may call only, and ends
// the program by 'signal' as its default action would have. Only the
// program's own mode is undone: settings other than it are the user's
// (those the program found, or those a shell handed over when it continued
// the program, which may come before the program has seen them), and stay.
// While the working mode is not known yet, the settings found go back.
extern "C" void restoreAndEnd(int signal) {
  const int fd = restoredFd.load();
  termios now{};
  if (fd >= 0 && ::tcgetpgrp(fd) == ::getpgrp() &&
      (!workingKept.load() || ::tcgetattr(fd, &now) != 0 || sameSettings(now, keptWorking))) {
    // At once: a drain would wait for output held with Ctrl-S.
    static_cast<void>(::tcsetattr(fd, TCSANOW, &restoredSettings));
  }
  endBySignal(signal);
}

// Every signal that can be caught and whose default action ends the program,
// but the stop signals and those that the program ignores (SIGPIPE, SIGXFSZ):
// SIGUSR1, SIGALRM, SIGSEGV, SIGABRT and SIGRTMIN to SIGRTMAX among them.
void restoreOnEndingSignals() {
  static bool installed = false;
  if (installed) {
    return;
  }
  installed = true;
  struct sigaction action {};
  action.sa_handler = restoreAndEnd;
  // Nothing else runs while the terminal is put back.
  sigfillset(&action.sa_mask);
  const auto install = [&](int signal) {
    struct sigaction old {};
    // A signal ignored, or handled by someone else (a sanitizer's report of
    // SIGSEGV), is left so.
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_DFL &&
        (old.sa_flags & SA_SIGINFO) == 0) {
      static_cast<void>(::sigaction(signal, &action, nullptr));
    }
  };
  for (const int signal : {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGXCPU, SIGPWR, SIGSTKFLT,
                           SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
    install(signal);
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    install(signal);
  }
}

}  // namespace

bool inForeground(int fd) {
  const pid_t group = ::tcgetpgrp(fd);
  return group < 0 || group == ::getpgrp();
}

bool inLineMode(int fd) {
  termios now{};
  return ::tcgetattr(fd, &now) == 0 && (now.c_lflag & ICANON) != 0;
}

bool echoesInterruptKey(int fd) {
  termios now{};
  return ::tcgetattr(fd, &now) == 0 && (now.c_lflag & (ISIG | ECHO | ECHOCTL)) == (ISIG | ECHO | ECHOCTL);
}

void releaseHeldOutput(int fd) {
  termios settings{};
  if (!inForeground(fd) || ::tcgetattr(fd, &settings) != 0) {
    return;
  }
  // Output stopped by Ctrl-S goes on when the terminal stops heeding it;
  // the settings are then put back as they were.
  if ((settings.c_iflag & IXON) != 0) {
    termios withoutStop = settings;
    withoutStop.c_iflag &= ~static_cast<tcflag_t>(IXON);
    static_cast<void>(::tcsetattr(fd, TCSANOW, &withoutStop));
    static_cast<void>(::tcsetattr(fd, TCSANOW, &settings));
  }
  // And output stopped by a program (tcflow) goes on with TCOON.
  static_cast<void>(::tcflow(fd, TCOON));
}

TerminalMode::TerminalMode(int fd) : fd_(fd), foundKnown_(::tcgetattr(fd, &found_) == 0) {
  restoreOnEndingSignals();
  keepForSignals();
}

TerminalMode::~TerminalMode() {
  restore();
  restoredFd.store(-1);
  workingKept.store(false);
}

void TerminalMode::keepForSignals() const {
  restoredFd.store(-1);
  if (foundKnown_) {
    restoredSettings = found_;
    restoredFd.store(fd_);
  }
}

void TerminalMode::restore() const {
  // Settings are changed only in the foreground: in the background, the
  // terminal is the shell's, in the settings it set itself.
  if (foundKnown_ && inForeground(fd_)) {
    // A terminal that has gone away refuses; there is nothing left to
    // restore.
    static_cast<void>(::tcsetattr(fd_, TCSADRAIN, &found_));
  }
}

void TerminalMode::noteWorking() {
  workingKnown_ = ::tcgetattr(fd_, &working_) == 0;
  if (workingKnown_) {
    // The working mode of the line before stays for the handler until this
    // one is known: libedit sets the same one for each line.
    workingKept.store(false);
    keptWorking = working_;
    workingKept.store(true);
  }
}

void TerminalMode::resumeWorking() {
  if (!workingKnown_) {
    return;
  }
  noteFoundAgain();
  static_cast<void>(::tcsetattr(fd_, TCSADRAIN, &working_));
}

void TerminalMode::noteFoundAgain() {
  termios now{};
  if (::tcgetattr(fd_, &now) != 0 || (workingKnown_ && sameSettings(now, working_))) {
    return;
  }
  found_ = now;
  foundKnown_ = true;
  keepForSignals();
}
