#include "terminal/terminalMode.h"

#include <unistd.h>

#include <algorithm>
#include <iterator>

namespace {

bool sameSettings(const termios& one, const termios& other) {
  return one.c_iflag == other.c_iflag && one.c_oflag == other.c_oflag && one.c_cflag == other.c_cflag &&
         one.c_lflag == other.c_lflag &&
         std::equal(std::begin(one.c_cc), std::end(one.c_cc), std::begin(other.c_cc));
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

TerminalMode::TerminalMode(int fd) : fd_(fd), foundKnown_(::tcgetattr(fd, &found_) == 0) {}

void TerminalMode::restore() const {
  if (foundKnown_ && inForeground(fd_)) {
    // A terminal that has gone away refuses; there is nothing left to
    // restore.
    static_cast<void>(::tcsetattr(fd_, TCSADRAIN, &found_));
  }
}

void TerminalMode::noteWorking() { workingKnown_ = ::tcgetattr(fd_, &working_) == 0; }

void TerminalMode::resumeWorking() {
  if (!workingKnown_) {
    return;
  }
  termios now{};
  if (::tcgetattr(fd_, &now) == 0 && !sameSettings(now, working_)) {
    foundKnown_ = ::tcgetattr(fd_, &found_) == 0;
  }
  static_cast<void>(::tcsetattr(fd_, TCSADRAIN, &working_));
}
