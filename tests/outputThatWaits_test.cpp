// End-to-end tests of an output that is not always ready: held with Ctrl-S,
// a pipe nobody reads, a non-blocking pipe that is full. Nothing is lost, and
// the stop signals still take effect.

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dialogue.h"
#include "fixtures.h"
#include "gtest/gtest.h"
#include "process.h"
#include "terminal.h"

namespace {

// A listing that waits on an output nobody reads (a pager left alone) does
// not keep the stop signals from taking effect: SIGTERM ends the session and
// saves, SIGINT ends the program.
TEST(QuimbrelOutputThatWaits, StopSignalsWorkWhileNobodyReadsTheOutput) {
  std::string database = "3000\n";
  for (int i = 0; i < 3000; ++i) {
    database += "Kayak " + std::to_string(i) + "|Bay|u|Paddle| 2012|8\n";
  }
  std::string saved = "3000\n";
  for (int i = 0; i < 3000; ++i) {
    saved += recordLine("Kayak " + std::to_string(i));
  }
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    const TempFolder folder;
    folder.write("database.txt", database);
    RunOptions options;
    options.outputNeverRead = true;
    options.signalAfterMs = std::pair{signal, 300};
    options.timeoutSeconds = 10;
    // More input than the session reads: a SIGTERM, not the input, ends it.
    const RunResult result = runProgram(folder.path(), "a\na\na\n", options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, signal == SIGTERM ? 0 : endedBy(SIGINT));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(folder.read("database.txt"), signal == SIGTERM ? saved : database);
    EXPECT_EQ(files(folder), ONLY_DATABASE);
  }
}

// Output held with Ctrl-S waits with the stop signals let in: SIGTERM ends
// the session, even while the editor shows a key typed after Ctrl-S.
TEST(QuimbrelOutputThatWaits, SignalsWorkWhileCtrlSHoldsTheOutput) {
  const TempFolder folder;
  TerminalSession terminal(folder.path());
  startNewDatabase(terminal, "1");
  askForTitle(terminal);
  terminal.type("\x13x");
  // Time for the key to reach the editor, whose echo then waits; the test
  // holds either way.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  terminal.signal(SIGTERM);
  EXPECT_EQ(terminal.wait(), 0);
  EXPECT_EQ(folder.read("database.txt"), "0\n");
}

// Ctrl-S typed while a long listing is written holds the output in the middle
// of a write: SIGTERM still ends the session, which is saved, without Ctrl-Q.
TEST(QuimbrelOutputThatWaits, SignalsWorkWhileCtrlSHoldsAListing) {
  const TempFolder folder;
  std::string database = "200000\n";
  for (int i = 0; i < 200000; ++i) {
    database += "Title " + std::to_string(i) + "|Location|s|A description long enough to fill lines|2012|8\n";
  }
  folder.write("database.txt", database);
  TerminalSession terminal(folder.path());
  ASSERT_TRUE(terminal.waitFor("(Q)uit and save changes"));
  ASSERT_TRUE(terminal.waitUntilReading());
  terminal.type("a\r");
  ASSERT_TRUE(terminal.waitFor("Title 100"));
  terminal.type("\x13");
  // Time for the listing to run into the held output.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  terminal.signal(SIGTERM);
  EXPECT_EQ(terminal.waitWithoutKilling(10), 0);
  EXPECT_EQ(folder.read("database.txt"), database);
}

// A terminal whose reader has stopped (a terminal window hung, a program
// driving the terminal busy elsewhere), not held with Ctrl-S: the listing
// fills it and waits, and SIGTERM ends the session at once, saving, with
// nothing more read from the terminal. The listing is written through a
// description of the terminal that never waits in a write.
TEST(QuimbrelOutputThatWaits, SignalsWorkWhileTheTerminalIsNotRead) {
  const TempFolder folder;
  std::string database = "200000\n";
  for (int i = 0; i < 200000; ++i) {
    database += "Title " + std::to_string(i) + "|Location|s|A description long enough to fill lines|2012|8\n";
  }
  folder.write("database.txt", database);
  TerminalSession terminal(folder.path());
  ASSERT_TRUE(terminal.waitFor("(Q)uit and save changes"));
  ASSERT_TRUE(terminal.waitUntilReading());
  terminal.type("a\r");
  ASSERT_TRUE(terminal.waitFor("Title 100"));
  // The screen is read no more: once what waits for it stays the same for a
  // while, the terminal is full and the listing waits.
  ASSERT_TRUE(waitUntil([&] {
    const std::size_t before = terminal.unread();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return before > 0 && terminal.unread() == before;
  }));
  terminal.signal(SIGTERM);
  EXPECT_EQ(terminal.waitWithoutReading(10), 0);
  EXPECT_EQ(folder.read("database.txt"), database);
}

// Whoever starts the program may hand it an output that does not wait: a full
// pipe then refuses a write for the moment, which is no failure.
TEST(QuimbrelOutputThatWaits, NonBlockingOutputGetsTheWholeListing) {
  const TempFolder folder;
  const std::string old = largeDatabase(3000, "\n");
  folder.write("database.txt", old);

  RunOptions options;
  options.slowNonBlockingOutput = true;
  const RunResult result = runProgram(folder.path(), "a\nq\n", options);

  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(count(result.out, "\nName:        Walk number "), 3000U);
  EXPECT_NE(result.out.find("\nName:        Walk number 2999\n"), std::string::npos);
  EXPECT_EQ(count(result.out, "-= Quimbrel =-"), 2U);
  EXPECT_EQ(result.out.substr(result.out.size() - 101), "\n" + std::string(100, '\n'))
      << "the scroll after the last menu comes last";
  EXPECT_EQ(folder.read("database.txt"), old);
}

// The recovery lines of a failed save wait on a non-blocking standard error
// that is full, as the listing does on standard output: all of them arrive.
TEST(QuimbrelOutputThatWaits, NonBlockingErrorsGetEveryRecoveryLine) {
  const TempFolder folder;
  constexpr int activities = 1000;
  const std::string title(100, 't');
  std::string input = std::to_string(activities) + "\n";
  for (int i = 0; i < activities; ++i) {
    input += "n\n" + title + std::to_string(i) + "\nBay\nu\nPaddle\n2012\n8\n";
  }
  RunOptions options;
  options.slowNonBlockingErrors = true;
  options.fileSizeLimit = 4096;
  const RunResult result = runProgram(folder.path(), input, options);

  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1), "database.txt: cannot save: File too large\n");
  EXPECT_EQ(count(result.err, "|Bay|u|Paddle|2012|8\n"), std::size_t{activities});
  const std::string last = title + std::to_string(activities - 1) + "|Bay|u|Paddle|2012|8\n";
  EXPECT_EQ(result.err.substr(result.err.size() - last.size()), last);
  EXPECT_EQ(files(folder), std::vector<std::string>{});
}

}  // namespace
