// End-to-end tests of Ctrl-C: at a terminal it cancels what is under way and
// never discards the session; through a pipe SIGINT still stops without
// saving.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "dialogue.h"
#include "fixtures.h"
#include "gtest/gtest.h"
#include "process.h"
#include "terminal.h"
#include "traced.h"

namespace {

const std::string NOT_ADDED = "quimbrel: cancelled: the activity was not added\n";

// Ctrl-C at any prompt of a new activity, with part of an answer typed, drops
// that activity only: the menu comes back, and q saves the others.
TEST(QuimbrelCancelWithCtrlC, AtEachPromptDropsOnlyThatActivity) {
  const std::vector<std::string> prompts = {
      "Enter activity title: ",       "Enter activity location: ", "(W)inter\r\n\r\n",
      "Enter activity description: ", "Year (e.g. 2012): \r\n",    "Month (e.g. 8): \r\n"};
  const std::vector<std::string> answers = {"Dropped", "Bay", "u", "Paddle", "2012", "8"};
  for (std::size_t at = 0; at < prompts.size(); ++at) {
    SCOPED_TRACE("Ctrl-C at " + prompts[at]);
    const TempFolder folder;
    const TempFolder io;
    TerminalSession terminal(folder.path(), errorsTo(io.file("err")));
    createDatabase(terminal, 3);
    addActivity(terminal, "Kayak");
    ASSERT_TRUE(terminal.waitFor(MENU_END));
    terminal.type("n\r");
    for (std::size_t i = 0; i < at; ++i) {
      ASSERT_TRUE(terminal.waitFor(prompts[i]));
      terminal.type(answers[i] + "\r");
    }
    ASSERT_TRUE(terminal.waitFor(prompts[at]));
    ASSERT_TRUE(terminal.waitUntilReading());
    terminal.type(at == 0 ? "Hal" : "1");
    terminal.type("\x03");
    ASSERT_TRUE(waitForFile(io.file("err"), NOT_ADDED));
    addActivity(terminal, "Hike");
    ASSERT_TRUE(terminal.waitFor(MENU_END));
    ASSERT_TRUE(terminal.waitUntilReading());
    terminal.type("q\r");
    EXPECT_EQ(terminal.wait(), 0);
    EXPECT_EQ(folder.read("database.txt"), "2\n" + recordLine("Kayak") + recordLine("Hike"));
    EXPECT_EQ(io.read("err"), NOT_ADDED);
    // The dialogue itself says nothing of it: the menu simply comes back.
    EXPECT_EQ(terminal.screen().find("cancelled"), std::string::npos);
  }
}

// At the menu, Ctrl-C reminds the user how to leave, and the session goes on.
// At the first question of a new database, it asks again.
TEST(QuimbrelCancelWithCtrlC, AtTheMenuAndTheCapacityQuestion) {
  const TempFolder folder;
  const TempFolder io;
  TerminalSession terminal(folder.path(), errorsTo(io.file("err")));
  const std::string question = "How many entries maximum do you wish to create? ";
  ASSERT_TRUE(terminal.waitFor(question));
  ASSERT_TRUE(terminal.waitUntilReading());
  terminal.type("5\x03");
  const std::string asked =
      "quimbrel: cancelled: database.txt is created once the number of entries is given; Ctrl-D leaves "
      "without it\n";
  ASSERT_TRUE(waitForFile(io.file("err"), asked));
  // Asked again.
  createDatabase(terminal, 2);
  addActivity(terminal, "Kayak");
  ASSERT_TRUE(terminal.waitFor(MENU_END));
  ASSERT_TRUE(terminal.waitUntilReading());
  terminal.type("x\x03");
  const std::string reminded =
      asked + "quimbrel: to save and quit, type q; to leave without saving, Ctrl-\\\n";
  ASSERT_TRUE(waitForFile(io.file("err"), reminded));
  ASSERT_TRUE(terminal.waitFor(MENU_END));
  ASSERT_TRUE(terminal.waitUntilReading());
  terminal.type("q\r");
  EXPECT_EQ(terminal.wait(), 0);
  EXPECT_EQ(folder.read("database.txt"), "1\n" + recordLine("Kayak"));
  EXPECT_EQ(io.read("err"), reminded);
}

// Ctrl-C in a long listing stops it: its end never comes, the menu does, and
// the catalogue is saved at q.
TEST(QuimbrelCancelWithCtrlC, StopsALongListing) {
  std::string database = "20000\n";
  for (int i = 0; i < 20000; ++i) {
    database += recordLine("Kayak " + std::to_string(i));
  }
  const TempFolder folder;
  folder.write("database.txt", database);
  const TempFolder io;
  TerminalSession terminal(folder.path(), errorsTo(io.file("err")));
  ASSERT_TRUE(terminal.waitFor(MENU_END));
  ASSERT_TRUE(terminal.waitUntilReading());
  terminal.type("a\r");
  // The terminal is not read meanwhile: the listing waits for it.
  ASSERT_TRUE(terminal.waitFor("Name:        Kayak 0\r\n"));
  terminal.type("\x03");
  // The screen is read again: the line the listing was cut in is ended there.
  ASSERT_TRUE(terminal.waitFor(MENU_END));
  ASSERT_TRUE(waitForFile(io.file("err"), "quimbrel: cancelled: the listing was stopped\n"));
  EXPECT_EQ(terminal.screen().find("Kayak 19999"), std::string::npos);
  ASSERT_TRUE(terminal.waitUntilReading());
  terminal.type("q\r");
  EXPECT_EQ(terminal.wait(), 0);
  EXPECT_EQ(folder.read("database.txt"), database);
  EXPECT_EQ(io.read("err"), "quimbrel: cancelled: the listing was stopped\n");
}

// With standard error on the same terminal, Ctrl-C's line starts on a line
// of its own, although the listing was cut wherever the terminal stopped
// taking it, in the middle of a line or at its start, and the terminal's
// own echo of Ctrl-C ("^C") may land on that line before or after the cut.
// Where it lands varies from try to try: the listing is cut many times.
TEST(QuimbrelCancelWithCtrlC, ItsLineStartsOnALineOfItsOwnAfterACutListing) {
  std::string database = "20000\n";
  for (int i = 0; i < 20000; ++i) {
    database += recordLine("Kayak " + std::to_string(i));
  }
  const TempFolder folder;
  folder.write("database.txt", database);
  TerminalSession terminal(folder.path());
  ASSERT_TRUE(terminal.waitFor(MENU_END));
  const std::string stopped = "quimbrel: cancelled: the listing was stopped\r\n";
  for (int round = 1; round <= 15; ++round) {
    SCOPED_TRACE("cut " + std::to_string(round));
    ASSERT_TRUE(terminal.waitUntilReading());
    const std::size_t from = terminal.screen().size();
    terminal.type("a\r");
    ASSERT_TRUE(terminal.waitFor("Name:        Kayak 0\r\n"));
    terminal.type("\x03");
    ASSERT_TRUE(terminal.waitFor(stopped));
    ASSERT_TRUE(terminal.waitFor(MENU_END));
    const std::string& screen = terminal.screen();
    const std::size_t at = screen.find(stopped, from);
    ASSERT_GE(at, 2U);
    EXPECT_EQ(screen.substr(at - 2, 2), "\r\n") << screen.substr(at - 80, 80 + stopped.size());
    // The echo, should it come after the line's start, is not left in the
    // middle of the cancel's line either.
    EXPECT_EQ(screen.substr(at, stopped.size()), stopped);
  }
  ASSERT_TRUE(terminal.waitUntilReading());
  terminal.type("q\r");
  EXPECT_EQ(terminal.wait(), 0);
}

// Output held with Ctrl-S just before the listing's first write keeps all of
// it back, so that the cut falls at the start of a line. Ctrl-C lets the
// output go again and the terminal shows "^C" there: the cancel's line starts
// after it, on a line of its own. A library preloaded into the program holds
// the write back, so that Ctrl-S comes in that moment.
TEST(QuimbrelCancelWithCtrlC, ItsLineStartsAfterTheEchoAtALineStart) {
  // More than the program holds back before it writes: the listing's first
  // write comes while it is made.
  std::string database = "2000\n";
  for (int i = 0; i < 2000; ++i) {
    database += recordLine("Kayak " + std::to_string(i));
  }
  const TempFolder folder;
  folder.write("database.txt", database);
  const TempFolder io;
  TerminalOptions options;
  for (const auto& variable : tracerVariables(io.file("log"))) {
    options.environment.push_back(variable);
  }
  options.environment.emplace_back("QUIMBREL_HOLD_TERMINAL_WRITE", io.file("go") + ":Name:");
  TerminalSession terminal(folder.path(), options);
  ASSERT_TRUE(terminal.waitFor(MENU_END));
  ASSERT_TRUE(terminal.waitUntilReading());
  terminal.type("a\r");
  ASSERT_TRUE(waitForFile(io.file("log"), "write terminal"));
  // Ctrl-S is taken by the terminal once the line typed after it waits; Ctrl-C
  // drops that line.
  terminal.type(
      "\x13"
      "x\r");
  ASSERT_TRUE(waitUntil([&terminal] { return keysWaiting(terminal.pid()) == 2; }));
  io.write("go", "");
  ASSERT_TRUE(waitForFile(io.file("log"), "wait write"));
  terminal.type("\x03");
  const std::string stopped = "quimbrel: cancelled: the listing was stopped\r\n";
  ASSERT_TRUE(terminal.waitFor(stopped)) << terminal.screen();
  ASSERT_TRUE(terminal.waitFor(MENU_END));
  const std::string& screen = terminal.screen();
  EXPECT_EQ(screen.find("Kayak"), std::string::npos) << "the listing was not held back";
  EXPECT_NE(screen.find("^C\r\n" + stopped), std::string::npos) << screen;
  ASSERT_TRUE(terminal.waitUntilReading());
  terminal.type("q\r");
  EXPECT_EQ(terminal.wait(), 0);
  EXPECT_EQ(folder.read("database.txt"), database);
}

// Through a pipe, SIGINT still ends the program without saving: status 130
// by the signal, and no database.txt made for the activity added.
TEST(QuimbrelCancelWithCtrlC, ThroughAPipeInterruptStillStops) {
  const TempFolder folder;
  const TempFolder io;
  const std::string fifo = io.file("in");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The writer keeps the pipe open, so that the program waits for more, until
  // the program has ended.
  std::atomic<int> writing{-1};
  std::atomic<bool> ended{false};
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    const std::string input = "3\nn\nKayak\nBay\nu\nPaddle\n2012\n8\n";
    static_cast<void>(::write(fd, input.data(), input.size()));
    writing = fd;
    while (!ended) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(fd);
  });
  RunOptions options;
  options.inputPath = fifo;
  // Once the program has taken everything written, and waits for more.
  options.signalWhen = std::pair{SIGINT, [&writing] {
                                   int left = 0;
                                   return writing >= 0 && ::ioctl(writing, FIONREAD, &left) == 0 && left == 0;
                                 }};
  const RunResult result = runProgram(folder.path(), "", options);
  ended = true;
  writer.join();
  EXPECT_EQ(result.status, endedBy(SIGINT));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(files(folder), std::vector<std::string>{});
}

}  // namespace
