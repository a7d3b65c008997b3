// End-to-end tests of how a session ends by a signal at a terminal: a
// hang-up and SIGTERM save, Ctrl-\ does not, and the first stop signal is the
// one that counts. (Ctrl-C at a terminal cancels: cancelWithCtrlC_test.cpp.)

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/fileDescriptor.h"
#include "dialogue.h"
#include "fixtures.h"
#include "gtest/gtest.h"
#include "process.h"
#include "terminal.h"
#include "traced.h"

namespace {

const std::string DROPPED = "quimbrel: the input ended during a new activity, which was not added\n";

// Hang-up and SIGTERM end the session as the end of the input does: the
// completed activities are saved, one being entered is dropped with a line on
// standard error, and nothing else is left in the folder.
TEST(QuimbrelSessionEndedBySignal, HangUpAndTerminateSaveWhatWasCompleted) {
  struct Case {
    const char* name;
    bool midActivity;
    bool hangUp;  // else SIGTERM
  };
  for (const Case& test :
       {Case{"hang-up at the menu", false, true}, Case{"hang-up mid-activity", true, true},
        Case{"SIGTERM at the menu", false, false}, Case{"SIGTERM mid-activity", true, false}}) {
    SCOPED_TRACE(test.name);
    const TempFolder folder;
    const TempFolder io;
    TerminalSession terminal(folder.path(), errorsTo(io.file("err")));
    createDatabase(terminal, 3);
    addActivity(terminal, "Kayak");
    if (test.midActivity) {
      startActivity(terminal, "Unfinished");
    } else {
      ASSERT_TRUE(terminal.waitFor(MENU_END));
    }
    if (test.hangUp) {
      terminal.hangUp();
    } else {
      terminal.signal(SIGTERM);
    }
    EXPECT_EQ(terminal.wait(), 0);
    EXPECT_EQ(folder.read("database.txt"), "1\n" + recordLine("Kayak"));
    EXPECT_EQ(files(folder), ONLY_DATABASE);
    EXPECT_EQ(io.read("err"), test.midActivity ? DROPPED : "");
  }
}

// Ctrl-\\ stops without saving, whatever the session has done, and the
// program ends by SIGQUIT.
TEST(QuimbrelSessionEndedBySignal, QuitLeavesTheDatabaseAsItWas) {
  // Blanks before the numbers: any save would rewrite this file.
  const std::string before = "1\nOld|Place|s|Text| 2011| 7\n";
  for (const auto& [key, signal] : {std::pair{"\x1c", SIGQUIT}}) {
    for (const bool midAnswer : {false, true}) {
      SCOPED_TRACE(strsignal(signal));
      SCOPED_TRACE(midAnswer ? "with an answer partly typed" : "at the menu");
      const TempFolder folder;
      folder.write("database.txt", before);
      const TempFolder io;
      TerminalSession terminal(folder.path(), errorsTo(io.file("err")));
      ASSERT_TRUE(terminal.waitFor(MENU_END));
      terminal.type("a\r");
      ASSERT_TRUE(terminal.waitFor(MENU_END));
      ASSERT_TRUE(terminal.waitUntilReading());
      if (midAnswer) {
        terminal.type("x");
      }
      terminal.type(key);
      EXPECT_EQ(terminal.wait(), endedBy(signal));
      EXPECT_EQ(folder.read("database.txt"), before);
      EXPECT_EQ(files(folder), ONLY_DATABASE);
      EXPECT_EQ(io.read("err"), "");
    }
  }
}

// The first stop signal to arrive is the one that counts, whatever follows:
// SIGQUIT and SIGTERM arriving together (sent while the program was stopped,
// handed on lowest number first) stop without saving, and Ctrl-C sent right
// after SIGTERM takes nothing back: the save that SIGTERM asks for waits on
// the folder's lock, and is made once the lock is free.
TEST(QuimbrelSessionEndedBySignal, FirstStopSignalCounts) {
  const std::string before = "1\nOld|Place|s|Text| 2011| 7\n";
  const std::string saved = "1\nOld|Place|s|Text|2011|7\n";
  for (const bool together : {true, false}) {
    SCOPED_TRACE(together ? "SIGQUIT, then SIGTERM, sent while stopped"
                          : "SIGTERM, then SIGINT during the save");
    const TempFolder folder;
    folder.write("database.txt", before);
    TerminalSession terminal(folder.path());
    ASSERT_TRUE(terminal.waitFor(MENU_END));
    ASSERT_TRUE(terminal.waitUntilReading());
    if (together) {
      terminal.signal(SIGSTOP);
      ASSERT_TRUE(waitUntil([&] { return isStopped(terminal.pid()); }));
      terminal.signal(SIGQUIT);
      terminal.signal(SIGTERM);
      terminal.signal(SIGCONT);
      EXPECT_EQ(terminal.wait(), endedBy(SIGQUIT));
      EXPECT_EQ(folder.read("database.txt"), before);
    } else {
      FileDescriptor lock(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
      terminal.signal(SIGTERM);
      terminal.signal(SIGINT);
      lock = FileDescriptor();
      EXPECT_EQ(terminal.wait(), 0);
      EXPECT_EQ(folder.read("database.txt"), saved);
    }
    EXPECT_EQ(files(folder), ONLY_DATABASE);
  }
}

// Two stop signals one right after the other, just as the program reads its
// input (between its wait and its read): the first counts, whatever their
// numbers. SIGTERM first saves, although SIGINT follows; SIGINT first (through
// a pipe, where it ends the program) saves nothing, although a hang-up
// follows. The program sends them to itself, through the call tracer
// (syscallTrace.cpp), so that each arrives before the next is sent; from
// another process, two that arrive before the program runs again are handed
// on together, lowest number first.
TEST(QuimbrelSessionEndedBySignal, FirstOfTwoAtOnceCounts) {
  const std::string before = "1\nOld|Place|s|Text| 2011| 7\n";
  const std::string saved = "1\nOld|Place|s|Text|2011|7\n";
  struct Case {
    const char* name;
    const char* raised;
    int status;
    std::string file;
  };
  for (const Case& c : {Case{"SIGTERM, then SIGINT", "15,2", 0, saved},
                        Case{"SIGINT, then SIGHUP", "2,1", endedBy(SIGINT), before}}) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    folder.write("database.txt", before);
    RunOptions options;
    options.environment = tracerEnvironment("", "", "input");
    options.environment.push_back(std::string("QUIMBREL_RAISE=") + c.raised);
    const RunResult result = runProgram(folder.path(), "a\nq\n", options);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(folder.read("database.txt"), c.file);
    EXPECT_EQ(files(folder), ONLY_DATABASE);
  }
}

// A hang-up that whoever started the program ignores (nohup, `trap "" HUP`)
// stays ignored: the session goes on.
TEST(QuimbrelSessionEndedBySignal, IgnoredHangUpStaysIgnored) {
  const std::string before = "1\nOld|Place|s|Text| 2011| 7\n";
  const TempFolder folder;
  folder.write("database.txt", before);
  TerminalOptions options;
  options.ignoredSignals = {SIGHUP};
  TerminalSession terminal(folder.path(), options);
  ASSERT_TRUE(terminal.waitFor(MENU_END));
  ASSERT_TRUE(terminal.waitUntilReading());
  terminal.signal(SIGHUP);
  terminal.type("a\r");
  ASSERT_TRUE(terminal.waitFor("Latest date: 7/2011"));
  ASSERT_TRUE(terminal.waitFor(MENU_END));
  ASSERT_TRUE(terminal.waitUntilReading());
  terminal.type("q\r");
  EXPECT_EQ(terminal.wait(), 0);
}

TEST(QuimbrelSessionEndedBySignal, QuitDuringANewActivityAddsNothing) {
  const TempFolder folder;
  TerminalSession terminal(folder.path());
  createDatabase(terminal, 3);
  addActivity(terminal, "Kayak");
  startActivity(terminal, "Unfinished");
  terminal.signal(SIGQUIT);
  EXPECT_EQ(terminal.wait(), endedBy(SIGQUIT));
  // A new database is only created by a save.
  EXPECT_EQ(files(folder), std::vector<std::string>{});
}

// Ctrl-C typed just after a key, as the program goes from its wait for the key
// to reading it, makes the terminal drop the key: the read then finds nothing,
// and must not wait, since Ctrl-C gets in only while the program waits for a
// key. It cancels at once (at the menu, a reminder of how to leave). The call
// tracer (syscallTrace.cpp) stops the program just before the read, so that
// Ctrl-C comes in that moment. With the output elsewhere, the program reads
// the terminal without its line editor, a whole line at a time.
TEST(QuimbrelSessionEndedBySignal, InterruptJustAfterAKeyIsNotHeldBack) {
  for (const bool editing : {true, false}) {
    SCOPED_TRACE(editing ? "line editor" : "output elsewhere");
    const TempFolder folder;
    folder.write("database.txt", "0\n");
    const TempFolder io;
    TerminalOptions options;
    if (!editing) {
      options.outputFile = io.file("out");
    }
    for (const auto& variable : tracerVariables("", "", "terminal")) {
      options.environment.push_back(variable);
    }
    TerminalSession terminal(folder.path(), options);
    if (editing) {
      ASSERT_TRUE(terminal.waitFor(MENU_END));
      ASSERT_TRUE(terminal.waitUntilReading());
      // Without line editing, the terminal hands on whole lines only.
      terminal.type(LineEditor::LINE_EDITING_BUILT ? "x" : "x\r");
    } else {
      ASSERT_TRUE(waitForFile(io.file("out"), "(Q)uit and save changes\n\n"));
      terminal.type("x\r");
    }
    ASSERT_TRUE(waitUntil([&] { return isStopped(terminal.pid()); }));
    terminal.type("\x03");
    // The terminal has sent SIGINT to the stopped program, and dropped the key.
    ASSERT_TRUE(waitUntil([&] { return pending(terminal.pid(), SIGINT); }));
    terminal.signal(SIGCONT);
    EXPECT_TRUE(terminal.waitFor("quimbrel: to save and quit, type q", 10000));
    if (editing) {
      ASSERT_TRUE(terminal.waitFor(MENU_END));
    }
    terminal.type("\x1c");
    EXPECT_EQ(terminal.wait(10), endedBy(SIGQUIT));
    EXPECT_EQ(folder.read("database.txt"), "0\n");
  }
}

}  // namespace
