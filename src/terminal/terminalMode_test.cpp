// The terminal's settings as the program finds them, changes them for a while
// and puts them back. Each case runs in a child process, on a pseudo-terminal
// of its own: the mode puts the settings back from handlers that belong to
// the whole process.
#include "terminal/terminalMode.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <csignal>

#include "childProcess.h"

namespace {

struct Pty {
  Pty() { EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  Pty(Pty&&) = delete;
  Pty& operator=(Pty&&) = delete;
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
  int master = -1;
  int slave = -1;
};

termios settingsOf(int fd) {
  termios now{};
  CHILD_CHECK(::tcgetattr(fd, &now) == 0);
  return now;
}

// Sets the terminal to a mode of the editor's kind: no line mode, no echo.
void setRaw(int fd) {
  termios raw = settingsOf(fd);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  CHILD_CHECK(::tcsetattr(fd, TCSANOW, &raw) == 0);
}

TEST(TerminalMode, PutsTheSettingsFoundBack) {
  EXPECT_TRUE(exitedCleanly(inChild([] {
    const Pty pty;
    {
      const TerminalMode mode(pty.slave);
      CHILD_CHECK(inLineMode(pty.slave));
      setRaw(pty.slave);
      CHILD_CHECK(!inLineMode(pty.slave));
      mode.restore();
      CHILD_CHECK(inLineMode(pty.slave));
      setRaw(pty.slave);
    }
    // And when it goes.
    CHILD_CHECK(inLineMode(pty.slave));
  })));
}

// The working mode that libedit set is set again after a stop; settings that
// the shell changed meanwhile are taken as those found, and put back in the
// end, but never the working mode itself.
TEST(TerminalMode, ResumesTheWorkingModeAndTakesTheShellsChanges) {
  EXPECT_TRUE(exitedCleanly(inChild([] {
    const Pty pty;
    TerminalMode mode(pty.slave);
    setRaw(pty.slave);
    mode.noteWorking();
    CHILD_CHECK(mode.knowsWorking());
    // Stopped: the shell takes the terminal back, with an erase key of its own.
    mode.restore();
    termios shells = settingsOf(pty.slave);
    shells.c_cc[VERASE] = '\b';
    CHILD_CHECK(::tcsetattr(pty.slave, TCSANOW, &shells) == 0);
    mode.resumeWorking();
    CHILD_CHECK(!inLineMode(pty.slave));
    // A shell that kept the job's settings hands back the working mode,
    // which is not taken as found.
    mode.noteFoundAgain();
    mode.restore();
    CHILD_CHECK(inLineMode(pty.slave));
    CHILD_CHECK(settingsOf(pty.slave).c_cc[VERASE] == '\b');
  })));
}

// A signal that ends the program puts the settings found back first, and the
// program still ends by that signal.
TEST(TerminalMode, SignalThatEndsTheProgramPutsTheSettingsBack) {
  const Pty pty;
  const int status = inChild([&pty] {
    // The handler acts only on the terminal of the foreground: this one is
    // made the child's own.
    CHILD_CHECK(::setsid() > 0);
    CHILD_CHECK(::ioctl(pty.slave, TIOCSCTTY, 0) == 0);
    const TerminalMode mode(pty.slave);
    setRaw(pty.slave);
    CHILD_CHECK(::raise(SIGUSR1) == 0);
    ::_exit(2);
  });
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR1) << status;
  EXPECT_TRUE(inLineMode(pty.slave));
}

// Nothing is done to what is no terminal.
TEST(TerminalMode, LeavesWhatIsNoTerminal) {
  std::array<int, 2> ends{};
  ASSERT_EQ(::pipe(ends.data()), 0);
  EXPECT_FALSE(inLineMode(ends[0]));
  EXPECT_TRUE(inForeground(ends[0]));
  EXPECT_TRUE(exitedCleanly(inChild([&ends] {
    TerminalMode mode(ends[0]);
    mode.noteWorking();
    CHILD_CHECK(!mode.knowsWorking());
    mode.restore();
  })));
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace
