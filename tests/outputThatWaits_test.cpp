// End-to-end tests of an output that is not always ready: held with Ctrl-S,
// a pipe nobody reads, a non-blocking pipe that is full. Nothing is lost, and
// the stop signals still take effect.

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "base/fileDescriptor.h"
#include "dialogue.h"
#include "fixtures.h"
#include "gtest/gtest.h"
#include "process.h"
#include "spawned.h"
#include "terminal.h"
#include "traced.h"

namespace {

// Whether the program, run with the call tracer logging to 'log', waits to
// write now: a wait has begun that has not ended. Other threads may log
// their calls meanwhile.
bool waitsToWrite(const std::string& log) {
  std::ifstream file(log, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  return count(text, "wait write\n") > count(text, "wait write over\n");
}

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
    const TempFolder io;
    RunOptions options;
    options.outputNeverRead = true;
    options.environment = tracerEnvironment(io.file("log"), "");
    // Once the listing waits on the full pipe.
    options.signalWhen = std::pair{signal, [&io] { return waitsToWrite(io.file("log")); }};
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

// Output held with Ctrl-S waits with the stop signals unblocked: SIGTERM ends
// the session, even while the editor shows a key typed after Ctrl-S.
TEST(QuimbrelOutputThatWaits, SignalsWorkWhileCtrlSHoldsTheOutput) {
  const TempFolder folder;
  const TempFolder io;
  TerminalOptions options;
  for (const auto& variable : tracerVariables(io.file("log"))) {
    options.environment.push_back(variable);
  }
  TerminalSession terminal(folder.path(), options);
  startNewDatabase(terminal, "1");
  askForTitle(terminal);
  terminal.type("\x13x");
  if (LineEditor::LINE_EDITING_BUILT) {
    // The key has reached the editor, whose echo waits.
    ASSERT_TRUE(waitUntil([&] { return waitsToWrite(io.file("log")); }));
  } else {
    // The terminal echoes the key itself, held; the program waits for a line.
    ASSERT_TRUE(terminal.waitUntilReading());
  }
  terminal.signal(SIGTERM);
  EXPECT_EQ(terminal.wait(), 0);
  EXPECT_EQ(folder.read("database.txt"), "0\n");
}

// Ctrl-S typed just as the line editor draws (between its wait for the screen
// and its write) holds that write: SIGTERM still ends the session, without
// Ctrl-Q. A library preloaded into the program holds the editor's write back,
// so that Ctrl-S comes in that moment.
TEST(QuimbrelOutputThatWaits, SignalsWorkWhileCtrlSHoldsTheEditorsWrite) {
  SKIP_WITHOUT_LINE_EDITING();
  const TempFolder folder;
  const TempFolder io;
  TerminalOptions options;
  for (const auto& variable : tracerVariables(io.file("log"))) {
    options.environment.push_back(variable);
  }
  options.environment.emplace_back("QUIMBREL_HOLD_TERMINAL_WRITE", io.file("go") + ":Z");
  TerminalSession terminal(folder.path(), options);
  startNewDatabase(terminal, "1");
  askForTitle(terminal);
  terminal.type("Z");
  ASSERT_TRUE(waitForFile(io.file("log"), "write terminal"));
  // Ctrl-S is taken by the terminal once the key typed after it is waiting.
  terminal.type(
      "\x13"
      "y");
  ASSERT_TRUE(waitUntil([&terminal] { return keysWaiting(terminal.pid()) == 1; }));
  io.write("go", "");
  terminal.signal(SIGTERM);
  EXPECT_EQ(terminal.waitWithoutKilling(10), 0);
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
  const TempFolder io;
  TerminalOptions options;
  for (const auto& variable : tracerVariables(io.file("log"))) {
    options.environment.push_back(variable);
  }
  TerminalSession terminal(folder.path(), options);
  ASSERT_TRUE(terminal.waitFor("(Q)uit and save changes"));
  ASSERT_TRUE(terminal.waitUntilReading());
  terminal.type("a\r");
  ASSERT_TRUE(terminal.waitFor("Title 100"));
  terminal.type("\x13");
  // The listing has run into the held output (or into a full terminal, which
  // is not read from here on).
  ASSERT_TRUE(waitUntil([&] { return waitsToWrite(io.file("log")); }));
  terminal.signal(SIGTERM);
  EXPECT_EQ(terminal.waitWithoutKilling(10), 0);
  EXPECT_TRUE(sameText(folder.read("database.txt"), database));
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
  // The screen is read no more: the listing, far longer than a terminal
  // holds, fills it and waits for room, asleep in a poll of the terminal and
  // the signals' pipe.
  ASSERT_TRUE(waitUntil([&] {
    const SystemCall call = systemCallOf(terminal.pid());
    return terminal.unread() > 0 && call.is(SYS_ppoll) && call.count == "0x2";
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
  EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1),
            "quimbrel: database.txt: cannot save: File too large\n");
  EXPECT_EQ(count(result.err, "|Bay|u|Paddle|2012|8\n"), std::size_t{activities});
  const std::string last = title + std::to_string(activities - 1) + "|Bay|u|Paddle|2012|8\n";
  EXPECT_EQ(result.err.substr(result.err.size() - last.size()), last);
  EXPECT_EQ(files(folder), std::vector<std::string>{});
}

// Standard output and error on a pipe whose reader has stopped reading, full:
// SIGTERM in the middle of a second activity still saves the first before
// anything is written on standard error, and the program ends within a
// couple of seconds, the line it could not write dropped.
TEST(QuimbrelOutputThatWaits, StalledErrorsDoNotKeepTheSessionFromSaving) {
  const TempFolder folder;
  std::array<int, 2> input{-1, -1};
  std::array<int, 2> output{-1, -1};
  ASSERT_EQ(::pipe2(input.data(), O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(output.data(), O_CLOEXEC), 0);
  const FileDescriptor inRead(input[0]);
  const FileDescriptor inWrite(input[1]);
  const FileDescriptor outRead(output[0]);
  const FileDescriptor outWrite(output[1]);
  const std::string answers = "3\nn\nKayak\nBay\nu\nPaddle\n2012\n8\nn\nUnfinished\n";
  ASSERT_EQ(::write(inWrite.get(), answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
  const pid_t pid = spawnProgram(folder.path(), inRead.get(), outWrite.get(), outWrite.get());

  // Read until the program waits for the second activity's location.
  std::string shown;
  const std::string location = "Enter activity location: ";
  ASSERT_TRUE(waitUntil([&] {
    std::array<char, 4096> piece{};
    pollfd ready{outRead.get(), POLLIN, 0};
    if (::poll(&ready, 1, 10) == 1) {
      const ssize_t got = ::read(outRead.get(), piece.data(), piece.size());
      if (got > 0) {
        shown.append(piece.data(), static_cast<std::size_t>(got));
      }
    }
    const std::size_t first = shown.find(location);
    return first != std::string::npos && shown.find(location, first + 1) != std::string::npos;
  }));
  // Filled through a description of its own, so that the program's stays
  // as it was.
  const FileDescriptor filler(
      ::open(("/proc/self/fd/" + std::to_string(outWrite.get())).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(filler.valid());
  const std::string block(4096, '.');
  while (::write(filler.get(), block.data(), block.size()) > 0) {
  }
  const auto start = std::chrono::steady_clock::now();
  ::kill(pid, SIGTERM);
  EXPECT_EQ(waitProgram(pid, 20), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(folder.read("database.txt"), "1\n" + recordLine("Kayak"));
  EXPECT_EQ(files(folder), ONLY_DATABASE);
}

}  // namespace
