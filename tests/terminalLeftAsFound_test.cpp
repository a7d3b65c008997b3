// End-to-end tests of the terminal's mode: however the program ends while its
// line editor holds the terminal, the terminal is left as it was found.

#include <termios.h>

#include <csignal>
#include <cstddef>
#include <string>

#include "dialogue.h"
#include "fixtures.h"
#include "gtest/gtest.h"
#include "process.h"
#include "terminal.h"

namespace {

void expectSettingsAsFound(const TerminalSession& terminal) {
  const termios now = terminal.settings();
  const termios& found = terminal.foundSettings();
  EXPECT_EQ(now.c_iflag, found.c_iflag);
  EXPECT_EQ(now.c_oflag, found.c_oflag);
  EXPECT_EQ(now.c_cflag, found.c_cflag);
  EXPECT_EQ(now.c_lflag, found.c_lflag);
  for (std::size_t i = 0; i < NCCS; ++i) {
    EXPECT_EQ(now.c_cc[i], found.c_cc[i]) << "c_cc[" << i << "]";
  }
}

// However the program ends while the editor holds the terminal, the terminal
// is left as the program found it, even when that is not the usual setup.
TEST(QuimbrelTerminalLeftAsFound, IsLeftAsFound) {
  struct Case {
    const char* name;
    std::string key;
    int signal;
    int status;
  };
  // SIGTERM saves: the file is there at the end. Ctrl-\ saves nothing, and
  // ends the program as its signal would; so does Ctrl-C, which cancels the
  // answer first, then Ctrl-\; so do the other signals that end a program,
  // which the program leaves to their default action but for the terminal's
  // settings.
  for (const Case& c :
       {Case{"Ctrl-C", "\x03", 0, endedBy(SIGQUIT)}, Case{"SIGTERM", "", SIGTERM, 0},
        Case{"Ctrl-\\", CTRL_BACKSLASH, 0, endedBy(SIGQUIT)}, Case{"SIGUSR1", "", SIGUSR1, endedBy(SIGUSR1)},
        Case{"SIGALRM", "", SIGALRM, endedBy(SIGALRM)}, Case{"SIGPROF", "", SIGPROF, endedBy(SIGPROF)},
        Case{"SIGRTMIN", "", SIGRTMIN, endedBy(SIGRTMIN)}, Case{"SIGRTMAX", "", SIGRTMAX, endedBy(SIGRTMAX)},
        Case{"SIGPWR", "", SIGPWR, endedBy(SIGPWR)}}) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    TerminalOptions options;
    options.localModesOff = ECHOCTL | IEXTEN;
    TerminalSession terminal(folder.path(), options);
    startNewDatabase(terminal, "1");
    askForTitle(terminal);
    terminal.type("ab");
    ASSERT_TRUE(terminal.waitFor("ab"));
    if (c.key.empty()) {
      terminal.signal(c.signal);
    } else {
      terminal.type(c.key);
    }
    if (c.key == "\x03") {
      ASSERT_TRUE(terminal.waitFor(MENU_END));
      ASSERT_TRUE(terminal.waitUntilReading());
      terminal.type(CTRL_BACKSLASH);
    }
    EXPECT_EQ(terminal.wait(), c.status);
    EXPECT_EQ(folder.read("database.txt").has_value(), c.status == 0);
    expectSettingsAsFound(terminal);
  }
}

// Stopped by SIGSTOP, which the program never sees, and continued, while an
// answer is typed: the editor's mode is not taken for the user's, and q
// leaves the terminal as found.
TEST(QuimbrelTerminalLeftAsFound, AfterStopAndContinueWhileTyping) {
  const TempFolder folder;
  TerminalSession terminal(folder.path());
  startNewDatabase(terminal, "1");
  askForTitle(terminal);
  terminal.type("ab");
  ASSERT_TRUE(terminal.waitFor("ab"));
  terminal.signal(SIGSTOP);
  ASSERT_TRUE(waitUntil([&] { return isStopped(terminal.pid()); }));
  terminal.signal(SIGCONT);
  ASSERT_TRUE(waitUntil([&] { return !isStopped(terminal.pid()); }));
  terminal.type("c\r");
  for (const char* answer : {"l", "s", "d", "1", "1"}) {
    ASSERT_TRUE(terminal.waitUntilReading());
    terminal.type(std::string(answer) + "\r");
  }
  ASSERT_TRUE(terminal.waitFor(MENU_LAST_LINE));
  ASSERT_TRUE(terminal.waitUntilReading());
  terminal.type("q\r");
  EXPECT_EQ(terminal.wait(), 0);
  EXPECT_EQ(folder.read("database.txt"), "1\nabc|l|s|d|1|1\n");
  expectSettingsAsFound(terminal);
}

}  // namespace
