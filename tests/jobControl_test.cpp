// Job control as a person meets it: the program run from a shell (bash and
// dash) in tmux, stopped with Ctrl-Z and brought back with fg, or ended with
// Ctrl-\. The terminal's settings are compared with `stty -g` before, during
// and after, and the screen is read as tmux shows it.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/fileDescriptor.h"
#include "gtest/gtest.h"
#include "process.h"
#include "shellInTmux.h"
#include "terminal.h"

namespace {

const std::string ENTER = "\r";
const std::string LEFT = "\x1b[D";
const std::string CTRL_Z = "\x1a";
const std::string CTRL_BACKSLASH = "\x1c";
const std::string MENU_END = "(Q)uit and save changes";

class JobControl : public testing::TestWithParam<const char*> {};

// Ctrl-Z in the middle of an answer and at the menu gives the shell the
// terminal as it was; fg takes the editor's mode again and draws the prompt
// and the line, and editing goes on where the cursor was. Ctrl-\ restores the
// terminal and ends the program by SIGQUIT, saving nothing.
TEST_P(JobControl, StopAndQuitLeaveTheTerminalAsFound) {
  if (!tmuxInstalled()) {
    GTEST_SKIP() << "tmux is not installed (Debian package tmux)";
  }
  const TempFolder folder;
  ShellInTmux shell(GetParam(), folder.path());
  ASSERT_TRUE(shell.started());
  const std::string program = QUIMBREL_BINARY;
  ASSERT_TRUE(shell.settingsInto("before"));

  shell.type(program + ENTER);
  ASSERT_TRUE(shell.shows("How many entries maximum do you wish to create?"));
  ASSERT_TRUE(shell.reading());
  shell.type("1" + ENTER);
  ASSERT_TRUE(shell.shows(MENU_END));
  ASSERT_TRUE(shell.reading());
  shell.type("n" + ENTER);
  ASSERT_TRUE(shell.shows("Enter activity title:"));
  ASSERT_TRUE(shell.reading());
  // Without the editor, the terminal's own line mode drops the line at
  // Ctrl-Z, as it does for any program.
  const bool editing = LineEditor::LINE_EDITING_BUILT;
  shell.type(editing ? "hello world" + LEFT + LEFT + "Y" : "hello worY");
  ASSERT_TRUE(shell.shows(editing ? "hello worYld" : "hello worY"));

  shell.type(CTRL_Z);
  ASSERT_TRUE(shell.shows("Stopped"));
  ASSERT_TRUE(waitUntil([&] { return shell.foreground() != "quimbrel\n"; }));
  ASSERT_TRUE(shell.settingsInto("stopped"));
  shell.type("fg" + ENTER);
  // Drawn again, and editing goes on where the cursor was.
  if (editing) {
    ASSERT_TRUE(shell.shows("Enter activity title: hello worYld", 2)) << shell.screen();
  }
  ASSERT_TRUE(shell.reading());
  shell.type(editing ? "X" : "Xld");
  if (editing) {
    ASSERT_TRUE(shell.shows("Enter activity title: hello worYXld")) << shell.screen();
  }
  shell.type(ENTER);
  for (const char* answer : {"l", "s", "d", "1", "1"}) {
    ASSERT_TRUE(shell.reading());
    shell.type(answer + ENTER);
  }
  ASSERT_TRUE(shell.shows(MENU_END, 2));
  ASSERT_TRUE(shell.reading());

  // At the menu.
  shell.type(CTRL_Z);
  ASSERT_TRUE(shell.shows("Stopped", 2));
  ASSERT_TRUE(waitUntil([&] { return shell.foreground() != "quimbrel\n"; }));
  ASSERT_TRUE(shell.settingsInto("stoppedAtTheMenu"));
  shell.type("fg" + ENTER);
  ASSERT_TRUE(shell.reading());
  shell.type("q" + ENTER);
  ASSERT_TRUE(waitUntil([&] { return shell.foreground() != "quimbrel\n"; }));
  ASSERT_TRUE(shell.settingsInto("after"));
  const std::string saved = editing ? "1\nhello worYXld|l|s|d|1|1\n" : "1\nXld|l|s|d|1|1\n";
  EXPECT_EQ(folder.read("database.txt"), saved);

  // Ctrl-\ in the middle of an answer.
  shell.type(program + "; echo \"status $?\"" + ENTER);
  ASSERT_TRUE(shell.shows(MENU_END, 3));
  ASSERT_TRUE(shell.reading());
  shell.type("ab");
  ASSERT_TRUE(shell.shows("ab"));
  shell.type(CTRL_BACKSLASH);
  ASSERT_TRUE(shell.shows("status 131")) << shell.screen();
  ASSERT_TRUE(shell.settingsInto("afterQuit"));
  EXPECT_EQ(folder.read("database.txt"), saved);

  const std::optional<std::string> before = folder.read("before");
  for (const char* name : {"stopped", "stoppedAtTheMenu", "after", "afterQuit"}) {
    EXPECT_EQ(folder.read(name), before) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Shells, JobControl, testing::Values("bash --norc --noprofile", "dash"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).substr(0, 4);
                         });

// bash's kill on a job stopped with Ctrl-Z sends SIGCONT after the signal:
// the program goes on in the background, and the signal ends it, saving, as
// anywhere else, without stopping again to set the terminal.
class KilledWhileStopped : public testing::TestWithParam<const char*> {};

TEST_P(KilledWhileStopped, EndsAndSaves) {
  if (!tmuxInstalled()) {
    GTEST_SKIP() << "tmux is not installed (Debian package tmux)";
  }
  const TempFolder folder;
  ShellInTmux shell("bash --norc --noprofile", folder.path());
  ASSERT_TRUE(shell.started());
  ASSERT_TRUE(shell.settingsInto("before"));
  shell.type(std::string(QUIMBREL_BINARY) + ENTER);
  ASSERT_TRUE(shell.shows("How many entries maximum do you wish to create?"));
  for (const char* answer : {"1", "n", "walk", "l", "s", "d", "1", "1"}) {
    ASSERT_TRUE(shell.reading());
    shell.type(answer + ENTER);
  }
  ASSERT_TRUE(shell.shows(MENU_END, 2));
  ASSERT_TRUE(shell.reading());
  shell.type(CTRL_Z);
  ASSERT_TRUE(shell.shows("Stopped"));
  ASSERT_TRUE(waitUntil([&] { return shell.foreground() != "quimbrel\n"; }));
  // The shell lists its jobs once the program has ended.
  shell.type(std::string(GetParam()) +
             " %1; while kill -0 %1 2>/dev/null; do sleep 0.01; done; jobs; echo jobs listed" + ENTER);
  ASSERT_TRUE(waitUntil([&] { return folder.read("database.txt").has_value(); })) << shell.screen();
  EXPECT_EQ(folder.read("database.txt"), "1\nwalk|l|s|d|1|1\n");
  ASSERT_TRUE(shell.shows("jobs listed\n"));
  shell.type("jobs > jobs" + ENTER);
  ASSERT_TRUE(waitUntil([&] { return folder.read("jobs").has_value(); }));
  // The job has ended, not stopped again.
  ASSERT_TRUE(shell.shows("$ jobs > jobs"));
  ASSERT_TRUE(shell.settingsInto("after"));
  EXPECT_EQ(folder.read("jobs"), "") << shell.screen();
  EXPECT_EQ(folder.read("after"), folder.read("before"));
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledWhileStopped, testing::Values("kill", "kill -HUP"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "kill" ? std::string("TERM")
                                                                    : std::string("HUP");
                         });

// Settings changed at the shell while the program was stopped are the ones
// the program leaves at its end, as the shell handed them over when it
// continued the program: whether it ends at the user's word, or on a signal
// that came while it was stopped, which takes effect once it goes on (SIGTERM
// saves; SIGUSR1 ends the program as by default), or on a fatal signal that
// comes once it has gone on (-SIGUSR1: sent after fg, while the editor
// reads), which must put back what it found at that continue, not what it
// found at its start. dash keeps what the program
// leaves (bash puts back its own after fg).
class SettingsChangedWhileStopped : public testing::TestWithParam<int> {};

TEST_P(SettingsChangedWhileStopped, AreLeftAtTheEnd) {
  if (!tmuxInstalled()) {
    GTEST_SKIP() << "tmux is not installed (Debian package tmux)";
  }
  const int signal = GetParam();
  const TempFolder folder;
  ShellInTmux shell("dash", folder.path());
  ASSERT_TRUE(shell.started());
  ASSERT_TRUE(shell.settingsInto("before"));
  shell.type(std::string(QUIMBREL_BINARY) + ENTER);
  ASSERT_TRUE(shell.shows("How many entries maximum do you wish to create?"));
  for (const char* answer : {"1", "n"}) {
    ASSERT_TRUE(shell.reading());
    shell.type(answer + ENTER);
  }
  ASSERT_TRUE(shell.shows("Enter activity title:"));
  ASSERT_TRUE(shell.reading());
  shell.type("walk");
  ASSERT_TRUE(shell.shows("walk"));
  shell.type(CTRL_Z);
  ASSERT_TRUE(shell.shows("Stopped"));
  ASSERT_TRUE(waitUntil([&] { return shell.foreground() != "quimbrel\n"; }));
  shell.type("stty erase '^H'" + ENTER);
  ASSERT_TRUE(shell.settingsInto("changed"));
  ASSERT_NE(folder.read("changed"), folder.read("before"));
  if (signal < 0) {
    shell.type("jobs -p > job; fg; echo \"status $?\"" + ENTER);
    ASSERT_TRUE(waitUntil([&] { return shell.foreground() == "quimbrel\n"; }));
    ASSERT_TRUE(shell.reading());
    const std::optional<std::string> job = folder.read("job");
    ASSERT_TRUE(job);
    ::kill(static_cast<pid_t>(std::stol(*job)), -signal);
    ASSERT_TRUE(shell.shows("status " + std::to_string(128 - signal))) << shell.screen();
  } else if (signal != 0) {
    // Sent by a program of its own, which sends no SIGCONT after it as the
    // shell's kill would: the signal waits for fg.
    shell.type("jobs -p > job; env kill -" + std::to_string(signal) + " $(cat job); fg; echo \"status $?\"" +
               ENTER);
    ASSERT_TRUE(shell.shows("status " + std::to_string(signal == SIGTERM ? 0 : 128 + signal)))
        << shell.screen();
  } else {
    shell.type("fg" + ENTER);
    for (const char* answer : {"", "l", "s", "d", "1", "1", "q"}) {
      ASSERT_TRUE(shell.reading());
      shell.type(answer + ENTER);
    }
    ASSERT_TRUE(waitUntil([&] { return folder.read("database.txt").has_value(); })) << shell.screen();
    // Without the editor, the terminal's own line mode drops the line at
    // Ctrl-Z, as it does for any program.
    EXPECT_EQ(folder.read("database.txt"),
              LineEditor::LINE_EDITING_BUILT ? "1\nwalk|l|s|d|1|1\n" : "1\n|l|s|d|1|1\n");
  }
  ASSERT_TRUE(waitUntil([&] { return shell.foreground() != "quimbrel\n"; }));
  ASSERT_TRUE(shell.settingsInto("after"));
  EXPECT_EQ(folder.read("after"), folder.read("changed"));
}

INSTANTIATE_TEST_SUITE_P(Ends, SettingsChangedWhileStopped, testing::Values(0, SIGTERM, SIGUSR1, -SIGUSR1),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 0         ? "AtQuit"
                                              : info.param == SIGTERM ? "OnSigterm"
                                              : info.param == SIGUSR1 ? "OnSigusr1"
                                                                      : "OnSigusr1AfterFg");
                         });

}  // namespace

// A listing waits for a pipe whose reader has stopped reading: Ctrl-Z still
// stops the program, there in its wait, and the shell gets the terminal,
// as it was found.
TEST(JobControlWhileOutputWaits, CtrlZStopsAListingThatWaitsForAPipe) {
  if (!tmuxInstalled()) {
    GTEST_SKIP() << "tmux is not installed (Debian package tmux)";
  }
  const TempFolder folder;
  std::string database = "20000\n";
  for (int i = 0; i < 20000; ++i) {
    database += "Kayak " + std::to_string(i) + "|Bay|u|Paddle|2012|8\n";
  }
  folder.write("database.txt", database);
  ShellInTmux shell("dash", folder.path());
  ASSERT_TRUE(shell.started());
  ASSERT_TRUE(shell.settingsInto("before"));
  // The reader takes the menu, then reads no more, holding the pipe open.
  shell.type("sh -c 'echo $$ > pid; exec " + std::string(QUIMBREL_BINARY) +
             "' | { head -c 100 > shown; sleep 600; }" + ENTER);
  // The pid's file is made before its line is written in it.
  ASSERT_TRUE(waitUntil([&] {
    return folder.read("pid").value_or("").find('\n') != std::string::npos &&
           folder.read("shown").has_value();
  }));
  const auto program = static_cast<pid_t>(std::stol(*folder.read("pid")));
  // With its output on a pipe, the program reads the terminal in its own line
  // mode: "a" waits there until read.
  shell.type("a" + ENTER);
  // The listing, far more than a pipe holds, fills the pipe and waits for
  // room, asleep in a poll of the pipe and the signals' pipe.
  const FileDescriptor pipe(
      ::open(("/proc/" + std::to_string(program) + "/fd/1").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_GE(pipe.get(), 0);
  ASSERT_TRUE(waitUntil([&] {
    int held = 0;
    const SystemCall call = systemCallOf(program);
    return ::ioctl(pipe.get(), FIONREAD, &held) == 0 && held > 60000 && call.is(SYS_ppoll) &&
           call.count == "0x2";
  }));
  shell.type(CTRL_Z);
  ASSERT_TRUE(shell.shows("Stopped")) << shell.screen();
  ASSERT_TRUE(waitUntil([&] { return shell.foreground() != "quimbrel\n"; }));
  ASSERT_TRUE(shell.settingsInto("stopped"));
  EXPECT_EQ(folder.read("stopped"), folder.read("before"));
  shell.type("kill -9 %1" + ENTER);
}
