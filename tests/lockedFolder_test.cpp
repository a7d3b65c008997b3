// End-to-end tests of a save that waits for another program's lock on the
// folder, for a moment or for long.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dialogue.h"
#include "fixtures.h"
#include "gtest/gtest.h"
#include "process.h"
#include "spawned.h"
#include "terminal.h"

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

// Whether the process sleeps between two tries at the folder's lock (a ppoll
// with a timeout and no descriptor), by /proc.
bool inTheLockWait(pid_t pid) {
  const SystemCall call = systemCallOf(pid);
  return call.is(SYS_ppoll) && call.count == "0x1" && call.timeout != "0x0";
}

// While another program holds a lock on the folder, the save waits and says
// so. Ctrl-C at the terminal then gives the save up and keeps the catalogue:
// the menu comes back, and q saves once the lock is gone. SIGHUP and SIGTERM
// asked for the save, which goes on waiting; the first stop signal is the
// one that counts, and Ctrl-C after it cancels nothing. The save says so
// after a second: the cases run side by side.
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
  struct Run {
    explicit Run(const Case& c) : test(c) {}
    Case test;
    TempFolder folder;
    TempFolder io;
    std::unique_ptr<TerminalSession> terminal;
    std::unique_ptr<FolderLock> lock;
    std::string said;
  };
  std::vector<std::unique_ptr<Run>> runs;
  for (const Case& test :
       {Case{"q, then Ctrl-C", 0, SIGINT, false, false}, Case{"q, then SIGTERM", 0, SIGTERM, true, false},
        Case{"q, then SIGHUP", 0, SIGHUP, true, false},
        Case{"SIGTERM, then Ctrl-C", SIGTERM, SIGINT, true, false},
        Case{"browsed, q, then Ctrl-C", 0, SIGINT, false, true}}) {
    runs.push_back(std::make_unique<Run>(test));
  }
  for (const auto& run : runs) {
    const Case& test = run->test;
    SCOPED_TRACE(test.name);
    if (test.browsed) {
      run->folder.write("database.txt", tolerated);
    }
    run->terminal = std::make_unique<TerminalSession>(run->folder.path(), errorsTo(run->io.file("err")));
    TerminalSession& terminal = *run->terminal;
    if (!test.browsed) {
      createDatabase(terminal, 3);
      addActivity(terminal, "Kayak");
    }
    ASSERT_TRUE(terminal.waitFor(MENU_END));
    run->lock = std::make_unique<FolderLock>(run->folder.path());
    if (test.endedBy == 0) {
      terminal.type("q\r");
    } else {
      terminal.signal(test.endedBy);
    }
    // Ctrl-C is offered only while it would count.
    run->said =
        waiting + (test.endedBy == 0 ? "; Ctrl-C gives the save up, and keeps the activities\n" : "\n");
  }
  for (const auto& run : runs) {
    SCOPED_TRACE(run->test.name);
    ASSERT_TRUE(waitForFile(run->io.file("err"), run->said));
    run->terminal->signal(run->test.during);
  }
  for (const auto& run : runs) {
    const Case& test = run->test;
    SCOPED_TRACE(test.name);
    TerminalSession& terminal = *run->terminal;
    const std::vector<std::string> before =
        test.browsed ? std::vector<std::string>{"database.txt"} : std::vector<std::string>{};
    if (test.saves) {
      // The signal taken, the save waits on, with nothing written.
      EXPECT_TRUE(
          waitUntil([&] { return !pending(terminal.pid(), test.during) && inTheLockWait(terminal.pid()); }));
      EXPECT_EQ(terminal.waitWithoutKilling(0), TerminalSession::RUNNING);
      EXPECT_EQ(files(run->folder), before);
      run->lock->release();
      EXPECT_EQ(terminal.wait(), 0);
      EXPECT_EQ(run->folder.read("database.txt"), "1\n" + recordLine("Kayak"));
      EXPECT_EQ(run->io.read("err"), run->said);
    } else {
      const std::string cancelled =
          run->said + "quimbrel: cancelled: database.txt was not saved; q tries again\n";
      ASSERT_TRUE(waitForFile(run->io.file("err"), cancelled));
      ASSERT_TRUE(terminal.waitFor(MENU_END));
      EXPECT_EQ(files(run->folder), before);
      if (test.browsed) {
        EXPECT_EQ(run->folder.read("database.txt"), tolerated);
      }
      run->lock->release();
      ASSERT_TRUE(terminal.waitUntilReading());
      terminal.type("q\r");
      EXPECT_EQ(terminal.wait(), 0);
      EXPECT_EQ(run->folder.read("database.txt"),
                test.browsed ? "1\nKayak|Bay|u|Paddle|2012|8\n" : "1\n" + recordLine("Kayak"));
      EXPECT_EQ(run->io.read("err"), cancelled);
    }
  }
}

// Another save that holds the folder's lock for a moment is nearly done:
// the save waits for it without a word; only after a second does a line say
// why nothing happens (above). The lock is released as soon as the program is
// seen in its wait. What a run shows depends on how long the program waited,
// which the test bounds from above by the time since it typed q: a run on a
// machine so loaded that this reaches the second proves nothing, and another
// is made, up to ten. Every run must save, and say at most the waiting line.
TEST(QuimbrelLockedFolder, ShortWaitSaysNothing) {
  constexpr auto quietWait = std::chrono::seconds(1);
  const std::string waiting =
      "quimbrel: the save of database.txt waits for another program's lock on its folder"
      "; Ctrl-C gives the save up, and keeps the activities\n";
  constexpr int attempts = 10;
  bool shortRun = false;
  for (int attempt = 1; attempt <= attempts && !shortRun; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    const TempFolder folder;
    const TempFolder io;
    TerminalSession terminal(folder.path(), errorsTo(io.file("err")));
    createDatabase(terminal, 3);
    addActivity(terminal, "Kayak");
    ASSERT_TRUE(terminal.waitFor(MENU_END));
    ASSERT_TRUE(terminal.waitUntilReading());

    FolderLock lock(folder.path());
    const auto typed = std::chrono::steady_clock::now();
    terminal.type("q\r");
    ASSERT_TRUE(waitUntil([&] { return inTheLockWait(terminal.pid()); }));
    EXPECT_EQ(folder.read("database.txt"), std::nullopt) << "saved under another program's lock";
    lock.release();
    const auto heldFor = std::chrono::steady_clock::now() - typed;

    EXPECT_EQ(terminal.wait(), 0);
    EXPECT_EQ(folder.read("database.txt"), "1\n" + recordLine("Kayak"));
    const std::string said = io.read("err").value_or("");
    shortRun = heldFor < quietWait;
    if (shortRun) {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_TRUE(said.empty() || said == waiting) << said;
    }
  }
  EXPECT_TRUE(shortRun) << "each of " << attempts
                        << " runs waited a second or more: the machine is too loaded";
}

}  // namespace

namespace {

// The failed tries at the folder's lock in the tracer's log.
int failedLockTries(const std::string& log) {
  std::ifstream file(log);
  int tries = 0;
  for (std::string line; std::getline(file, line);) {
    if (line.rfind("flock ", 0) == 0 && line.find(" = ok") == std::string::npos) {
      ++tries;
    }
  }
  return tries;
}

}  // namespace

// Standard error is a full pipe that nobody reads, while the save waits for
// another program's lock: the line that tells of the wait is dropped, not
// waited for, so that the save goes on once the lock is free, and Ctrl-C
// (SIGINT, through a pipe) still gives it up.
TEST(QuimbrelLockedFolder, AFullStandardErrorNeverHoldsTheSave) {
  const std::string tolerated = "1\nKayak|Bay|u|Paddle|2012|08\n";
  for (const bool interrupt : {false, true}) {
    SCOPED_TRACE(interrupt ? "SIGINT" : "the lock released");
    const TempFolder folder;
    const TempFolder io;
    folder.write("database.txt", tolerated);
    io.write("in", "q\n");
    std::array<int, 2> errors{-1, -1};
    ASSERT_EQ(::pipe2(errors.data(), O_CLOEXEC | O_NONBLOCK), 0);
    const std::string filler(4096, 'x');
    while (::write(errors[1], filler.data(), filler.size()) > 0) {
    }
    ASSERT_EQ(::fcntl(errors[1], F_SETFL, 0), 0) << "the program's end waits as usual";
    const int in = ::open(io.file("in").c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    FolderLock lock(folder.path());
    SpawnOptions options;
    options.environment = {std::string("LD_PRELOAD=") + QUIMBREL_TRACE_LIBRARY,
                           "QUIMBREL_TRACE=" + io.file("log"), "QUIMBREL_TRACE_LOOKS=1"};
    const pid_t pid = spawnProgram(folder.path(), in, out, errors[1], options);
    ::close(in);
    ::close(out);
    // The wait's line is written after a second of tries; a try made after
    // it shows that the line did not hold the save. Tries counted once a
    // second has passed since the first were all made after that second.
    ASSERT_TRUE(waitUntil([&] { return failedLockTries(io.file("log")) > 0; }));
    const auto first = std::chrono::steady_clock::now();
    ASSERT_TRUE(
        waitUntil([&] { return std::chrono::steady_clock::now() - first > std::chrono::seconds(1); }));
    const int triesAfterASecond = failedLockTries(io.file("log"));
    EXPECT_TRUE(waitUntil([&] { return failedLockTries(io.file("log")) >= triesAfterASecond + 2; }))
        << "stuck writing the wait's line";
    if (interrupt) {
      ::kill(pid, SIGINT);
      EXPECT_EQ(waitProgram(pid, 20), endedBy(SIGINT));
      EXPECT_EQ(folder.read("database.txt"), tolerated);
    } else {
      lock.release();
      EXPECT_EQ(waitProgram(pid, 20), 0);
      EXPECT_EQ(folder.read("database.txt"), "1\nKayak|Bay|u|Paddle|2012|8\n");
    }
    ::close(errors[0]);
    ::close(errors[1]);
  }
}
