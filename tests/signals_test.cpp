// End-to-end tests of how a session ends when it does not end with "q": the
// terminal closed, SIGTERM, Ctrl-C, a save that fails, and other sessions
// saving in the same folder meanwhile.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fileDescriptor.h"
#include "gtest/gtest.h"
#include "process.h"
#include "terminal.h"

namespace {

TerminalOptions errorsTo(const std::string& file) {
  TerminalOptions options;
  options.errorFile = file;
  return options;
}

const std::string MENU_END = "(Q)uit and save changes\r\n\r\n";

const std::vector<std::string> ONLY_DATABASE{"database.txt"};

std::string recordLine(const std::string& title) { return title + "|Bay|u|Paddle|2012|8\n"; }

// Types the answers of a new activity from the menu on, up to and including
// the location; the rest follows in finishActivity().
void startActivity(TerminalSession& terminal, const std::string& title) {
  ASSERT_TRUE(terminal.waitFor(MENU_END));
  terminal.type("n\r");
  ASSERT_TRUE(terminal.waitFor("Enter activity title: "));
  terminal.type(title + "\r");
  ASSERT_TRUE(terminal.waitFor("Enter activity location: "));
  terminal.type("Bay\r");
  ASSERT_TRUE(terminal.waitFor("(W)inter\r\n\r\n"));
}

void finishActivity(TerminalSession& terminal) {
  terminal.type("u\r");
  ASSERT_TRUE(terminal.waitFor("Enter activity description: "));
  terminal.type("Paddle\r");
  ASSERT_TRUE(terminal.waitFor("Year (e.g. 2012): \r\n"));
  terminal.type("2012\r");
  ASSERT_TRUE(terminal.waitFor("Month (e.g. 8): \r\n"));
  terminal.type("8\r");
}

void addActivity(TerminalSession& terminal, const std::string& title) {
  startActivity(terminal, title);
  finishActivity(terminal);
}

// Ends the input with Ctrl-D on an empty line, once the editor reads, and
// waits for the program to end.
int endInput(TerminalSession& terminal) {
  EXPECT_TRUE(terminal.waitUntilReading());
  terminal.type("\x04");
  return terminal.wait();
}

// A new database of 'capacity' activities, answered at the first question.
void createDatabase(TerminalSession& terminal, int capacity) {
  ASSERT_TRUE(terminal.waitFor("How many entries maximum do you wish to create? "));
  terminal.type(std::to_string(capacity) + "\r");
}

const std::string DROPPED = "quimbrel: the input ended during a new activity, which was not added\n";

// Hang-up and SIGTERM end the session as the end of the input does: the
// completed activities are saved, one being entered is dropped with a line on
// standard error, and nothing else is left in the folder.
TEST(QuimbrelStopSignals, HangUpAndTerminateSaveWhatWasCompleted) {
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

// Ctrl-C stops without saving, whatever the session has done, and the
// program ends by SIGINT; Ctrl-\\ the same, by SIGQUIT.
TEST(QuimbrelStopSignals, InterruptLeavesTheDatabaseAsItWas) {
  // Blanks before the numbers: any save would rewrite this file.
  const std::string before = "1\nOld|Place|s|Text| 2011| 7\n";
  for (const auto& [key, signal] : {std::pair{"\x03", SIGINT}, std::pair{"\x1c", SIGQUIT}}) {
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

// Whether the process is stopped (SIGSTOP), by /proc.
bool isStopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'T';
}

// Whether the process waits, but not without end for the user's keys (a
// ppoll with no timeout), by /proc.
bool leftTheInputWait(pid_t pid) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  std::string number;
  std::string fds;
  std::string count;
  std::string timeout;
  syscall >> number >> fds >> count >> timeout;
  return number != "running" && (number != std::to_string(SYS_ppoll) || timeout != "0x0");
}

bool waitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The first stop signal to arrive is the one that counts, whatever follows:
// SIGINT and SIGTERM arriving together (sent while the program was stopped)
// stop without saving, and SIGINT while a save asked for by SIGTERM waits on
// the folder's lock takes nothing back.
TEST(QuimbrelStopSignals, FirstStopSignalCounts) {
  const std::string before = "1\nOld|Place|s|Text| 2011| 7\n";
  const std::string saved = "1\nOld|Place|s|Text|2011|7\n";
  for (const bool together : {true, false}) {
    SCOPED_TRACE(together ? "SIGINT, then SIGTERM, sent while stopped"
                          : "SIGTERM, then SIGINT during the save");
    const TempFolder folder;
    folder.write("database.txt", before);
    TerminalSession terminal(folder.path());
    ASSERT_TRUE(terminal.waitFor(MENU_END));
    ASSERT_TRUE(terminal.waitUntilReading());
    if (together) {
      terminal.signal(SIGSTOP);
      ASSERT_TRUE(waitUntil([&] { return isStopped(terminal.pid()); }));
      terminal.signal(SIGINT);
      terminal.signal(SIGTERM);
      terminal.signal(SIGCONT);
      EXPECT_EQ(terminal.wait(), endedBy(SIGINT));
      EXPECT_EQ(folder.read("database.txt"), before);
    } else {
      FileDescriptor lock(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
      terminal.signal(SIGTERM);
      ASSERT_TRUE(waitUntil([&] { return leftTheInputWait(terminal.pid()); }));
      terminal.signal(SIGINT);
      lock = FileDescriptor();
      EXPECT_EQ(terminal.wait(), 0);
      EXPECT_EQ(folder.read("database.txt"), saved);
    }
    EXPECT_EQ(files(folder), ONLY_DATABASE);
  }
}

// A hang-up that whoever started the program ignores (nohup, `trap "" HUP`)
// stays ignored: the session goes on.
TEST(QuimbrelStopSignals, IgnoredHangUpStaysIgnored) {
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

TEST(QuimbrelStopSignals, InterruptDuringANewActivityAddsNothing) {
  const TempFolder folder;
  TerminalSession terminal(folder.path());
  createDatabase(terminal, 3);
  addActivity(terminal, "Kayak");
  startActivity(terminal, "Unfinished");
  terminal.signal(SIGINT);
  EXPECT_EQ(terminal.wait(), endedBy(SIGINT));
  // A new database is only created by a save.
  EXPECT_EQ(files(folder), std::vector<std::string>{});
}

// The terminal's view of 'text': line ends as "\r\n".
std::string onScreen(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  return shown;
}

// A file-size limit makes the save fail. Standard error goes to the
// terminal, which no such limit applies to.
void addTwoOverTheLimit(TerminalSession& terminal) {
  createDatabase(terminal, 3);
  addActivity(terminal, "Kayak the long way round the bay");
  addActivity(terminal, "Walk");
  ASSERT_TRUE(terminal.waitFor(MENU_END));
}

constexpr long FILE_SIZE_LIMIT = 40;
const std::string FAILED = "database.txt: cannot save: File too large\n";
const std::string SAVED_TWO = recordLine("Kayak the long way round the bay") + recordLine("Walk");

// A save that fails keeps the catalogue: while the user is there, the menu
// comes back, and quitting again after the cause is mended saves everything.
TEST(QuimbrelFailedSave, MenuComesBackAndASecondQuitSaves) {
  const TempFolder folder;
  TerminalOptions options;
  options.fileSizeSoftLimit = FILE_SIZE_LIMIT;
  TerminalSession terminal(folder.path(), options);
  addTwoOverTheLimit(terminal);
  terminal.type("q\r");
  ASSERT_TRUE(terminal.waitFor(onScreen(FAILED)));
  ASSERT_TRUE(terminal.waitFor(MENU_END));
  EXPECT_EQ(files(folder), std::vector<std::string>{});

  rlimit limit{};
  ASSERT_EQ(::prlimit(terminal.pid(), RLIMIT_FSIZE, nullptr, &limit), 0);
  limit.rlim_cur = limit.rlim_max;
  ASSERT_EQ(::prlimit(terminal.pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
  terminal.type("q\r");
  EXPECT_EQ(terminal.wait(), 0);
  EXPECT_EQ(folder.read("database.txt"), "2\n" + SAVED_TWO);
  EXPECT_EQ(files(folder), ONLY_DATABASE);
}

// Once the input has ended, a failed save is final: the activities of the
// session go to standard error as database lines, and the status is 1.
TEST(QuimbrelFailedSave, InputEndedGivesTheAdditionsOnStandardError) {
  const std::string unsaved =
      "quimbrel: 2 activities added in this session were not saved; here they are as database lines:\n" +
      SAVED_TWO;
  struct Case {
    const char* name;
    const char* keys;
  };
  // Ctrl-D on an empty line ends the input.
  for (const Case& test : {Case{"input ends at the menu", ""}, Case{"q, then the input ends", "q\r"}}) {
    SCOPED_TRACE(test.name);
    const TempFolder folder;
    TerminalOptions options;
    options.fileSizeSoftLimit = FILE_SIZE_LIMIT;
    TerminalSession terminal(folder.path(), options);
    addTwoOverTheLimit(terminal);
    terminal.type(test.keys);
    if (!std::string(test.keys).empty()) {
      ASSERT_TRUE(terminal.waitFor(onScreen(FAILED)));
      ASSERT_TRUE(terminal.waitFor(MENU_END));
    }
    EXPECT_EQ(endInput(terminal), 1);
    const std::string& screen = terminal.screen();
    const std::size_t failed = screen.find(onScreen(FAILED));
    ASSERT_NE(failed, std::string::npos) << screen;
    EXPECT_EQ(screen.find(onScreen(FAILED), failed + 1), std::string::npos) << "tried to save again";
    EXPECT_NE(screen.find(onScreen(unsaved), failed), std::string::npos) << screen;
    EXPECT_EQ(files(folder), std::vector<std::string>{});
  }
}

// The identity of a file: what tells a replaced or rewritten file apart.
struct Stamp {
  ino_t inode;
  std::int64_t seconds;
  long nanoseconds;
  bool operator==(const Stamp& other) const {
    return inode == other.inode && seconds == other.seconds && nanoseconds == other.nanoseconds;
  }
};

Stamp stampOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return {status.st_ino, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}

// A session that changed nothing leaves a file in the saved form alone (the
// same inode and time), and rewrites one in a tolerated form.
TEST(QuimbrelUnchangedSession, WritesNothingWhenTheFileIsAlreadySaved) {
  struct Case {
    const char* name;
    std::string before;
    bool rewritten;
  };
  const std::string saved = "2\n" + recordLine("Kayak") + recordLine("Walk");
  for (const Case& test : {Case{"saved form", saved, false},
                           Case{"blank before the year", "1\nKayak|Bay|u|Paddle| 2012|8\n", true},
                           Case{"leading zero in the month", "1\nKayak|Bay|u|Paddle|2012|08\n", true},
                           Case{"count with a sign", "+1\nKayak|Bay|u|Paddle|2012|8\n", true},
                           Case{"no line end at the end", "1\nKayak|Bay|u|Paddle|2012|8", true},
                           Case{"an empty line at the end", "1\nKayak|Bay|u|Paddle|2012|8\n\n", true}}) {
    SCOPED_TRACE(test.name);
    const TempFolder folder;
    folder.write("database.txt", test.before);
    const Stamp before = stampOf(folder.file("database.txt"));
    const RunResult result = runProgram(folder.path(), "a\nq\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const Stamp after = stampOf(folder.file("database.txt"));
    EXPECT_EQ(!(after == before), test.rewritten);
    if (test.rewritten) {
      EXPECT_EQ(folder.read("database.txt"), "1\n" + recordLine("Kayak"));
    } else {
      EXPECT_EQ(folder.read("database.txt"), test.before);
    }
    EXPECT_EQ(files(folder), ONLY_DATABASE);
  }
}

// Replaces the folder's database.txt as another session's save would.
void replaceDatabase(const TempFolder& folder, const std::string& content) {
  folder.write("replacement", content);
  ASSERT_EQ(std::rename(folder.file("replacement").c_str(), folder.file("database.txt").c_str()), 0);
}

// A session that only listed leaves a file that another program replaced
// meanwhile exactly as it is, even one in a form it would rewrite.
TEST(QuimbrelSideBySide, ListingSessionLeavesAReplacedFileAlone) {
  const TempFolder folder;
  folder.write("database.txt", "1\nKayak|Bay|u|Paddle| 2012|8\n");
  TerminalSession terminal(folder.path());
  ASSERT_TRUE(terminal.waitFor(MENU_END));
  const std::string theirs = "1\nTheirs|Hill|w|Ski| 2013|1\n";
  replaceDatabase(folder, theirs);
  const Stamp replaced = stampOf(folder.file("database.txt"));
  terminal.type("a\r");
  ASSERT_TRUE(terminal.waitFor(MENU_END));
  terminal.type("q\r");
  EXPECT_EQ(terminal.wait(), 0);
  EXPECT_EQ(folder.read("database.txt"), theirs);
  EXPECT_TRUE(stampOf(folder.file("database.txt")) == replaced);

  // Nor is a deleted database made again.
  TerminalSession second(folder.path());
  ASSERT_TRUE(second.waitFor(MENU_END));
  ASSERT_EQ(::unlink(folder.file("database.txt").c_str()), 0);
  second.type("q\r");
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(files(folder), std::vector<std::string>{});
}

// A session that added activities to a file that changed meanwhile saves
// them after what is in the file now, and says so; a changed file that cannot
// be loaded is a failed save that overwrites nothing.
TEST(QuimbrelSideBySide, AdditionsGoAfterWhatAnotherSessionSaved) {
  const std::string note =
      "quimbrel: database.txt was changed by another program during this session; this session's "
      "activities were saved after the 2 activities found in it\n";
  struct Case {
    const char* name;
    std::string theirs;
    std::string expected;
    std::string err;
    int status;
  };
  const std::string two = "2\n" + recordLine("One") + recordLine("Two");
  for (const Case& test :
       {Case{"saved by another session", two,
             "3\n" + recordLine("One") + recordLine("Two") + recordLine("Mine"), note, 0},
        Case{"refused", "2\n" + recordLine("One"), "2\n" + recordLine("One"),
             "database.txt:3: expected 2 records, found 1\n"
             "quimbrel: 1 activity added in this session was not saved; here it is as a database line:\n" +
                 recordLine("Mine"),
             1}}) {
    SCOPED_TRACE(test.name);
    const TempFolder folder;
    const TempFolder io;
    TerminalSession terminal(folder.path(), errorsTo(io.file("err")));
    createDatabase(terminal, 1);
    addActivity(terminal, "Mine");
    ASSERT_TRUE(terminal.waitFor(MENU_END));
    folder.write("database.txt", test.theirs);
    // The input ends after the quit, so that a failed save is final.
    terminal.type("q\r");
    if (test.status != 0) {
      // The failed save shows the menu again.
      ASSERT_TRUE(terminal.waitFor(MENU_END));
    }
    EXPECT_EQ(test.status == 0 ? terminal.wait() : endInput(terminal), test.status);
    EXPECT_EQ(folder.read("database.txt"), test.expected);
    EXPECT_EQ(io.read("err"), test.err);
    EXPECT_EQ(files(folder), ONLY_DATABASE);
  }
}

// Sessions started together in one folder, some adding and some only
// listing, all quitting at once: every activity added is saved exactly once.
TEST(QuimbrelSideBySide, EverySessionsAdditionsAreSavedOnce) {
  for (const int sessions : {2, 16}) {
    SCOPED_TRACE(std::to_string(sessions) + " sessions");
    const TempFolder folder;
    std::vector<std::unique_ptr<TerminalSession>> terminals;
    terminals.reserve(static_cast<std::size_t>(sessions));
    std::vector<std::string> expected;
    for (int i = 0; i < sessions; ++i) {
      terminals.push_back(std::make_unique<TerminalSession>(folder.path()));
    }
    for (int i = 0; i < sessions; ++i) {
      TerminalSession& terminal = *terminals[static_cast<std::size_t>(i)];
      createDatabase(terminal, 2);
      // Every third session only lists.
      const int additions = i % 3 == 2 ? 0 : 1 + i % 2;
      for (int added = 0; added < additions; ++added) {
        const std::string title = "S" + std::to_string(i) + "A" + std::to_string(added);
        addActivity(terminal, title);
        expected.push_back(recordLine(title));
      }
      ASSERT_TRUE(terminal.waitFor(MENU_END));
      terminal.type("a\r");
      ASSERT_TRUE(terminal.waitFor(MENU_END));
    }
    for (auto& terminal : terminals) {
      terminal->type("q\r");
    }
    for (auto& terminal : terminals) {
      EXPECT_EQ(terminal->wait(), 0);
    }
    const std::optional<std::string> saved = folder.read("database.txt");
    ASSERT_TRUE(saved.has_value());
    std::vector<std::string> lines;
    std::size_t start = saved->find('\n') + 1;
    EXPECT_EQ(saved->substr(0, start), std::to_string(expected.size()) + "\n");
    for (std::size_t end = saved->find('\n', start); end != std::string::npos;
         end = saved->find('\n', start)) {
      lines.push_back(saved->substr(start, end + 1 - start));
      start = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(files(folder), ONLY_DATABASE);
  }
}

}  // namespace

namespace {

// An input that cannot be read is reported with the system's reason, and the
// catalogue is saved as at the end of the input.
TEST(QuimbrelUnreadableInput, IsReportedAndTheCatalogueSaved) {
  const TempFolder input;
  RunOptions options;
  options.inputPath = input.path();
  const std::string tolerant = "1\nKayak|Bay|u|Paddle| 2012|8\n";
  struct Case {
    const char* name = nullptr;
    std::optional<std::string> before;
    std::optional<std::string> after;
  };
  for (const Case& test : {Case{"loaded database", tolerant, "1\n" + recordLine("Kayak")},
                           Case{"no database", std::nullopt, std::nullopt}}) {
    SCOPED_TRACE(test.name);
    const TempFolder folder;
    if (test.before) {
      folder.write("database.txt", *test.before);
    }
    const RunResult result = runProgram(folder.path(), "", options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "quimbrel: standard input: Is a directory\n");
    EXPECT_EQ(folder.read("database.txt"), test.after);
  }
}

}  // namespace

namespace {

// A listing that waits on an output nobody reads (a pager left alone) does
// not keep the stop signals from taking effect: SIGTERM ends the session and
// saves, SIGINT ends the program.
TEST(QuimbrelStopSignals, WorkWhileTheOutputWaits) {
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

}  // namespace
