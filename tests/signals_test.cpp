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
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/fileDescriptor.h"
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
const std::string FAILED = "quimbrel: database.txt: cannot save: File too large\n";
const std::string SAVED_TWO = recordLine("Kayak the long way round the bay") + recordLine("Walk");

// A save that fails keeps the catalogue: while the user is there, the menu
// comes back, and once the cause is mended, quitting again saves everything;
// so does the end of the input (Ctrl-D, a hang-up, SIGTERM), which tries once
// more.
TEST(QuimbrelFailedSave, MenuComesBackAndASecondQuitSaves) {
  struct Case {
    const char* name;
    void (*end)(TerminalSession&);
  };
  const std::vector<Case> cases = {
      {"q", [](TerminalSession& terminal) { terminal.type("q\r"); }},
      {"Ctrl-D",
       [](TerminalSession& terminal) {
         EXPECT_TRUE(terminal.waitUntilReading());
         terminal.type("\x04");
       }},
      {"hang-up", [](TerminalSession& terminal) { terminal.hangUp(); }},
      {"SIGTERM", [](TerminalSession& terminal) { terminal.signal(SIGTERM); }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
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
    test.end(terminal);
    EXPECT_EQ(terminal.wait(), 0);
    EXPECT_EQ(folder.read("database.txt"), "2\n" + SAVED_TWO);
    const std::string& screen = terminal.screen();
    EXPECT_EQ(screen.find(onScreen(FAILED), screen.find(onScreen(FAILED)) + 1), std::string::npos) << screen;
    EXPECT_EQ(files(folder), ONLY_DATABASE);
  }
}

// The end of the input saves, once more after a failed "q"; when that fails
// too, it is final: the activities of the session go to standard error as
// database lines, and the status is 1.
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
    std::size_t tries = 0;
    for (std::size_t at = failed; at != std::string::npos; at = screen.find(onScreen(FAILED), at + 1)) {
      ++tries;
    }
    EXPECT_EQ(tries, std::string(test.keys).empty() ? 1U : 2U) << "tries once when the input ends";
    EXPECT_NE(screen.find(onScreen(unsaved), screen.rfind(onScreen(FAILED))), std::string::npos) << screen;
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
// same inode and time), and rewrites one in a tolerated form. A number is
// read as a sign and digits: "-0" is the year 0, listed and saved as such.
TEST(QuimbrelUnchangedSession, WritesNothingWhenTheFileIsAlreadySaved) {
  struct Case {
    const char* name;
    std::string before;
    bool rewritten;
    std::string saved = "1\n" + recordLine("Kayak");
    std::string listed = "Latest date: 8/2012\n";
  };
  const std::string saved = "2\n" + recordLine("Kayak") + recordLine("Walk");
  for (const Case& test : {Case{"saved form", saved, false, saved},
                           Case{"blank before the year", "1\nKayak|Bay|u|Paddle| 2012|8\n", true},
                           Case{"leading zero in the month", "1\nKayak|Bay|u|Paddle|2012|08\n", true},
                           Case{"count with a sign", "+1\nKayak|Bay|u|Paddle|2012|8\n", true},
                           Case{"no line end at the end", "1\nKayak|Bay|u|Paddle|2012|8", true},
                           Case{"an empty line at the end", "1\nKayak|Bay|u|Paddle|2012|8\n\n", true},
                           Case{"year -0", "1\nKayak|Bay|u|Paddle|-0|8\n", true,
                                "1\nKayak|Bay|u|Paddle|0|8\n", "Latest date: 8/0\n"}}) {
    SCOPED_TRACE(test.name);
    const TempFolder folder;
    folder.write("database.txt", test.before);
    const Stamp before = stampOf(folder.file("database.txt"));
    const RunResult result = runProgram(folder.path(), "a\nq\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find(test.listed), std::string::npos) << result.out;
    const Stamp after = stampOf(folder.file("database.txt"));
    EXPECT_EQ(!(after == before), test.rewritten);
    EXPECT_EQ(folder.read("database.txt"), test.saved);
    EXPECT_EQ(files(folder), ONLY_DATABASE);
  }
}

// Waits until the program runs on one thread only: the thread that writes a
// save's content ahead has done so. False after ten seconds.
bool waitForOneThread(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code error;
    const auto count = std::distance(std::filesystem::directory_iterator(tasks, error),
                                     std::filesystem::directory_iterator());
    if (!error && count == 1) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The mode of database.txt is changed during a session whose save was
// written ahead, from the mode as loaded: the new file takes the mode as it
// is at the save. A read-only file in a writable folder is replaced all the
// same.
TEST(QuimbrelUnchangedSession, RewriteTakesTheModeOfTheFileAtTheSave) {
  for (const mode_t mode : {0600, 0444, 0640}) {
    SCOPED_TRACE(std::to_string(mode));
    const TempFolder folder;
    folder.write("database.txt", "1\nKayak|Bay|u|Paddle| 2012|8\n");
    ASSERT_EQ(::chmod(folder.file("database.txt").c_str(), 0644), 0);
    TerminalSession terminal(folder.path());
    ASSERT_TRUE(terminal.waitFor(MENU_END));
    ASSERT_TRUE(waitForOneThread(terminal.pid()));
    ASSERT_EQ(::chmod(folder.file("database.txt").c_str(), mode), 0);
    terminal.type("q\r");
    EXPECT_EQ(terminal.wait(), 0);
    EXPECT_EQ(folder.read("database.txt"), "1\n" + recordLine("Kayak"));
    struct stat status {};
    ASSERT_EQ(::stat(folder.file("database.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode);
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
// be loaded is a failed save that overwrites nothing (tried once more at the
// end of the input).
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
  const std::string refusedCount =
      "quimbrel: database.txt:1: the count says 2 activities, but 1 line follows; database.txt was left as "
      "it "
      "is: correct the count on line 1 or the lines after it\n";
  for (const Case& test :
       {Case{"saved by another session", two,
             "3\n" + recordLine("One") + recordLine("Two") + recordLine("Mine"), note, 0},
        Case{
            "refused", "2\n" + recordLine("One"), "2\n" + recordLine("One"),
            refusedCount + refusedCount +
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

// The folder is removed under a running session: the save says so, rather
// than what the system answers to a file made in a removed folder.
TEST(QuimbrelSideBySide, FolderRemovedDuringTheSessionIsNamedAsSuch) {
  const std::string gone = "quimbrel: database.txt: cannot save: its folder no longer exists\n";
  const TempFolder parent;
  const std::string folder = parent.file("catalogue");
  std::filesystem::create_directory(folder);
  const TempFolder io;
  TerminalSession terminal(folder, errorsTo(io.file("err")));
  createDatabase(terminal, 2);
  addActivity(terminal, "Mine");
  ASSERT_TRUE(terminal.waitFor(MENU_END));
  std::filesystem::remove_all(folder);
  terminal.type("q\r");
  ASSERT_TRUE(terminal.waitFor(MENU_END));
  EXPECT_EQ(io.read("err"), gone);
  EXPECT_EQ(endInput(terminal), 1);
  EXPECT_EQ(io.read("err"), gone + gone +
                                "quimbrel: 1 activity added in this session was not saved; here it is as a "
                                "database line:\n" +
                                recordLine("Mine"));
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

namespace {

// Another program's lock on a folder (flock), as long as the object lives or
// until release().
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << folder;
    EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  FolderLock(FolderLock&&) = delete;
  FolderLock& operator=(FolderLock&&) = delete;
  ~FolderLock() { release(); }
  void release() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }

 private:
  int fd_;
};

// Waits until the file 'path' holds 'text', for at most 'timeoutSeconds'.
bool waitForFile(const std::string& path, const std::string& text, int timeoutSeconds = 20) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    std::ifstream file(path, std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (content.find(text) != std::string::npos) {
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// While another program holds a lock on the folder, the save waits and says
// so. Ctrl-C then stops without saving; SIGHUP and SIGTERM asked for the save,
// which goes on waiting; the first stop signal is the one that counts.
TEST(QuimbrelLockedFolder, SaveWaitsSaysSoAndOnlyCtrlCGivesUp) {
  const std::string waiting =
      "quimbrel: the save of database.txt waits for another program's lock on its folder";
  // A file the session only browsed, in a form that the save rewrites.
  const std::string tolerated = "1\nKayak|Bay|u|Paddle|2012|08\n";
  struct Case {
    const char* name;
    int endedBy;  // the signal that ends the session, or 0 for "q"
    int during;   // sent while the save waits
    bool saves;
    bool browsed;  // the session only browsed the tolerated file
  };
  for (const Case& test :
       {Case{"q, then Ctrl-C", 0, SIGINT, false, false}, Case{"q, then SIGTERM", 0, SIGTERM, true, false},
        Case{"q, then SIGHUP", 0, SIGHUP, true, false},
        Case{"SIGTERM, then Ctrl-C", SIGTERM, SIGINT, true, false},
        Case{"browsed, q, then Ctrl-C", 0, SIGINT, false, true}}) {
    SCOPED_TRACE(test.name);
    const TempFolder folder;
    const TempFolder io;
    if (test.browsed) {
      folder.write("database.txt", tolerated);
    }
    TerminalSession terminal(folder.path(), errorsTo(io.file("err")));
    if (!test.browsed) {
      createDatabase(terminal, 3);
      addActivity(terminal, "Kayak");
    }
    ASSERT_TRUE(terminal.waitFor(MENU_END));
    FolderLock lock(folder.path());
    if (test.endedBy == 0) {
      terminal.type("q\r");
    } else {
      terminal.signal(test.endedBy);
    }
    // Ctrl-C is offered only while it would count.
    const std::string said = waiting + (test.endedBy == 0 ? "; Ctrl-C stops without saving\n" : "\n");
    ASSERT_TRUE(waitForFile(io.file("err"), said));
    terminal.signal(test.during);
    const std::vector<std::string> before =
        test.browsed ? std::vector<std::string>{"database.txt"} : std::vector<std::string>{};
    if (test.saves) {
      // Still waiting, with nothing written.
      EXPECT_EQ(terminal.waitWithoutKilling(1), TerminalSession::RUNNING);
      EXPECT_EQ(files(folder), before);
      lock.release();
      EXPECT_EQ(terminal.wait(), 0);
      EXPECT_EQ(folder.read("database.txt"), "1\n" + recordLine("Kayak"));
    } else {
      EXPECT_EQ(terminal.wait(), endedBy(SIGINT));
      EXPECT_EQ(files(folder), before);
      if (test.browsed) {
        EXPECT_EQ(folder.read("database.txt"), tolerated);
      }
    }
    // Given up with Ctrl-C, the save reports no failure: the user asked.
    EXPECT_EQ(io.read("err"), said);
  }
}

// Ctrl-C typed just after a key, as the program goes from its wait for the key
// to reading it, makes the terminal drop the key: the read then finds nothing,
// and must not wait, since Ctrl-C gets in only while the program waits for a
// key. A library preloaded into the program holds the read back, so that
// Ctrl-C comes in that moment. With the output elsewhere, the program reads
// the terminal without its line editor, a whole line at a time.
TEST(QuimbrelStopSignals, InterruptJustAfterAKeyIsNotHeldBack) {
  for (const bool editing : {true, false}) {
    SCOPED_TRACE(editing ? "line editor" : "output elsewhere");
    const TempFolder folder;
    folder.write("database.txt", "0\n");
    const TempFolder io;
    TerminalOptions options;
    if (!editing) {
      options.outputFile = io.file("out");
    }
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    options.environment.emplace_back("LD_PRELOAD", QUIMBREL_TRACE_LIBRARY);
    options.environment.emplace_back("QUIMBREL_TRACE", io.file("log"));
    options.environment.emplace_back("QUIMBREL_PAUSE_TERMINAL_READ", "1000");
    // An ASan runtime wants to be loaded first, ahead of any preloaded library.
    options.environment.emplace_back(
        "ASAN_OPTIONS", std::string(asanOptions != nullptr ? asanOptions : "") + ":verify_asan_link_order=0");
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
    ASSERT_TRUE(waitForFile(io.file("log"), "read terminal"));
    terminal.type("\x03");
    EXPECT_EQ(terminal.wait(10), endedBy(SIGINT));
    EXPECT_EQ(folder.read("database.txt"), "0\n");
  }
}

}  // namespace
