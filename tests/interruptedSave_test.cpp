// End-to-end tests of a save cut short: the program killed, or sent a stop
// signal, at each step of its save in turn. The call tracer (syscallTrace.cpp)
// stops the program at the step, so that the test acts there: database.txt is
// always whole, old or new, nothing else is left, and nothing is lost.

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/fileDescriptor.h"
#include "fixtures.h"
#include "gtest/gtest.h"
#include "process.h"
#include "spawned.h"
#include "traced.h"

namespace {

// A moment of a session that quits at once and saves: QUIMBREL_STOP's value
// (syscallTrace.cpp), and what it is in the save.
struct Stop {
  std::string where;
  // The logged call the stop is next to (counted from 1), or 0 for the
  // moments before the save: the database's load and the first read of the
  // input.
  std::size_t call = 0;
  bool after = false;

  // Whether the stop comes after the call 'number' has been made.
  bool past(std::size_t number) const { return call > number || (call == number && after); }
};

// The database, in a form that a save rewrites (its line ends carry a
// carriage return), and large enough that its content takes several writes.
const std::string OLD = largeDatabase(2000);
const std::string SAVED = withoutCarriageReturns(OLD);

// What database.txt holds, told by name: the whole of OLD or of SAVED.
std::string which(const std::optional<std::string>& content) {
  if (!content) {
    return "no file";
  }
  if (*content == OLD) {
    return "old";
  }
  return *content == SAVED ? "new" : std::to_string(content->size()) + " other bytes";
}

// The calls of a whole save of OLD, with the calls that 'fail' names failed.
std::vector<std::string> callsOfASave(const std::string& fail) {
  const TempFolder folder;
  folder.write("database.txt", OLD);
  const Traced traced = runTraced(folder, "q\n", fail);
  EXPECT_EQ(traced.result.status, 0);
  EXPECT_EQ(which(folder.read("database.txt")), "new");
  return traced.calls;
}

// Every moment of such a save: before the load, before the input is read,
// and before and after each of 'calls'.
std::vector<Stop> everyStop(const std::vector<std::string>& calls) {
  std::vector<Stop> stops = {{"load"}, {"input"}};
  for (std::size_t call = 1; call <= calls.size(); ++call) {
    stops.push_back({"before:" + std::to_string(call), call, false});
    stops.push_back({"after:" + std::to_string(call), call, true});
  }
  return stops;
}

// The number of the first of 'calls' after the call 'after' that starts with
// 'start' and succeeded, or 0.
std::size_t callNumber(const std::vector<std::string>& calls, const std::string& start,
                       std::size_t after = 0) {
  for (std::size_t i = after; i < calls.size(); ++i) {
    const std::string& call = calls[i];
    if (call.rfind(start, 0) == 0 && call.size() >= 5 && call.compare(call.size() - 5, 5, " = ok") == 0) {
      return i + 1;
    }
  }
  return 0;
}

// A program started in a folder of its own to quit at once, with the calls
// 'fail' names failed, to stop at 'stop'. The rounds of a test run side by
// side: each is started, then acted on once it has stopped. Killed, if still
// there, when the object goes.
struct Round {
  Round(Stop at, const std::string& fail) : stop(std::move(at)) {
    folder.write("database.txt", OLD);
    RunOptions options;
    options.environment = tracerEnvironment("", fail, stop.where);
    pid = startProgram(folder.path(), "q\n", options);
  }
  Round(const Round&) = delete;
  Round& operator=(const Round&) = delete;
  Round(Round&&) = delete;
  Round& operator=(Round&&) = delete;
  ~Round() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  // Waits until the program stops; false when it ends instead, or has not
  // stopped after twenty seconds.
  bool stopped() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      int status = 0;
      const pid_t changed = ::waitpid(pid, &status, WNOHANG | WUNTRACED);
      if (changed == pid) {
        if (!WIFSTOPPED(status)) {
          pid = -1;
          how = "ended with " + std::to_string(statusOf(status));
        }
        return pid > 0;
      }
      if (changed < 0 || std::chrono::steady_clock::now() > deadline) {
        how = changed < 0 ? std::string("waitpid: ") + std::strerror(errno) : "still running";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Waits for the program to end, for at most a minute; its status, or -1.
  int ended() {
    const int status = waitProgram(pid, 60);
    pid = -1;
    return status;
  }

  Stop stop;
  TempFolder folder;
  pid_t pid = -1;
  // How the program did not get to its stop, when it did not.
  std::string how;
};

// A round started at each of 'stops'.
std::vector<std::unique_ptr<Round>> roundsAt(const std::vector<Stop>& stops, const std::string& fail) {
  std::vector<std::unique_ptr<Round>> rounds;
  rounds.reserve(stops.size());
  for (const Stop& stop : stops) {
    rounds.push_back(std::make_unique<Round>(stop, fail));
  }
  return rounds;
}

// A session started where a save killed between naming its new file and
// the rename left 'copy' (whole when 'synced') tells of the copy, unless it
// holds nothing; its save, which rewrites the old file in the new form,
// removes a copy that is then the same, and keeps any other.
void expectNextSessionOn(const TempFolder& folder, const std::string& copy, bool synced) {
  const std::optional<std::string> held = folder.read(copy);
  ASSERT_TRUE(held);
  const RunResult next = runProgram(folder.path(), "q\n");
  EXPECT_EQ(next.status, 0);
  EXPECT_EQ(which(folder.read("database.txt")), "new");
  if (held->empty()) {
    EXPECT_EQ(next.err, "");
    EXPECT_EQ(files(folder), ONLY_DATABASE);
    return;
  }
  // A synced copy is the whole new file, which the save writes again.
  if (synced || held == folder.read("database.txt")) {
    EXPECT_EQ(files(folder), ONLY_DATABASE);
  } else {
    EXPECT_TRUE(folder.read(copy) == held);
  }
  const std::string told = "quimbrel: " + copy + ", left by a save that did not finish, ";
  if (synced) {
    EXPECT_EQ(next.err,
              told +
                  "holds 2000 activities and differs from database.txt; it is kept: look at it; to use "
                  "it once this session has ended, \"mv -n " +
                  copy +
                  " database.txt\" moves it only if there is no database.txt by then (to add its "
                  "activities to one, see \"Growing a full catalogue\" in quimbrel(1)); or delete it\n");
  } else {
    EXPECT_EQ(next.err.rfind(told, 0), 0U) << next.err;
  }
}

// Killed at each step of the save, whichever way it names the new file, the
// program leaves database.txt whole: old until the rename, new from then on.
// The new content has a name of its own only between the link (or the
// creation of a named temporary file) and the rename, and is whole under it
// once it is synced. A session started on that state tells of that copy, and
// keeps it unless its save makes database.txt the same.
TEST(QuimbrelInterruptedSave, KilledAtEveryStepLeavesOldOrNewWhole) {
  for (const char* fail : {"", "linkat:EXDEV", "tmpfile:EOPNOTSUPP"}) {
    const std::vector<std::string> calls = callsOfASave(fail);
    const std::size_t renamed = callNumber(calls, "rename ");
    const std::size_t linked = callNumber(calls, "linkat ");
    const std::size_t named = linked != 0 ? linked : callNumber(calls, "openat create ");
    // The content is synced before it is linked, or else after the named
    // temporary file is made.
    const std::size_t synced = linked != 0 ? linked : callNumber(calls, "fsync file ", named);
    ASSERT_NE(renamed, 0U);
    ASSERT_NE(named, 0U);
    ASSERT_NE(synced, 0U);
    for (const auto& round : roundsAt(everyStop(calls), fail)) {
      const Stop& stop = round->stop;
      const TempFolder& folder = round->folder;
      SCOPED_TRACE(std::string("failed: \"") + fail + "\", killed at " + stop.where);
      ASSERT_TRUE(round->stopped()) << "the program did not get there: " << round->how;
      ::kill(round->pid, SIGKILL);
      EXPECT_EQ(round->ended(), endedBy(SIGKILL));

      EXPECT_EQ(which(folder.read("database.txt")), stop.past(renamed) ? "new" : "old");
      std::vector<std::string> left = files(folder);
      std::string copy;
      if (stop.past(named) && !stop.past(renamed)) {
        ASSERT_EQ(left.size(), 2U);
        copy = left[0];
        EXPECT_EQ(copy.rfind(".quimbrel-", 0), 0U) << copy;
        if (stop.past(synced)) {
          EXPECT_EQ(which(folder.read(copy)), "new");
        }
        left.erase(left.begin());
      }
      EXPECT_EQ(left, ONLY_DATABASE);
      if (copy.empty()) {
        continue;
      }
      expectNextSessionOn(folder, copy, stop.past(synced));
    }
  }
}

// A stop signal that comes while the program saves takes effect once the save
// is done: SIGTERM as the end of the input does (status 0), SIGINT by ending
// the program by that signal. Before the save begins (while the database is
// loaded, at the first read of the input) SIGINT stops without saving. The
// file is whole, old or new, at every step, and nothing else is left.
TEST(QuimbrelInterruptedSave, StopSignalsWaitForTheSave) {
  const std::vector<std::string> calls = callsOfASave("");
  const std::size_t renamed = callNumber(calls, "rename ");
  ASSERT_NE(renamed, 0U);
  for (const int signal : {SIGINT, SIGTERM}) {
    const std::vector<std::unique_ptr<Round>> rounds = roundsAt(everyStop(calls), "");
    // Every round is sent its signal before any is waited for: their saves,
    // each with its syncs to the disk, then run side by side, and the test
    // takes as long as the slowest, not as all of them in turn; on a busy
    // disk, one sync may take seconds.
    for (const auto& round : rounds) {
      SCOPED_TRACE(std::string(strsignal(signal)) + " at " + round->stop.where);
      ASSERT_TRUE(round->stopped()) << "the program did not get there: " << round->how;
      ::kill(round->pid, signal);
      ::kill(round->pid, SIGCONT);
    }
    for (const auto& round : rounds) {
      const Stop& stop = round->stop;
      SCOPED_TRACE(std::string(strsignal(signal)) + " at " + stop.where);
      const int status = round->ended();
      ASSERT_NE(status, -1) << "still running a minute later";

      const std::string now = which(round->folder.read("database.txt"));
      if (signal == SIGTERM) {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(now, "new");
      } else {
        EXPECT_EQ(status, endedBy(SIGINT));
        // Every call logged is the save's: once it has begun, it is
        // finished first.
        EXPECT_EQ(now, stop.call == 0 ? "old" : "new") << (stop.call == 0 ? "the save had not begun" : "");
      }
      EXPECT_EQ(files(round->folder), ONLY_DATABASE);
    }
  }
}

// Started with SIGINT and SIGTERM blocked, as some launchers leave them, the
// program takes them as with a clean mask: each the moment it comes, the
// first one deciding. SIGTERM, then SIGINT, during the load save and end
// with status 0; with the mask kept, both would wait for the first wait for
// input, where the system hands on SIGINT first, and nothing would be saved.
TEST(QuimbrelInterruptedSave, SignalsLeftBlockedByTheLauncherCountAsTheyCome) {
  const TempFolder folder;
  folder.write("database.txt", OLD);
  SpawnOptions options;
  options.blockedSignals = {SIGINT, SIGTERM};
  options.environment = tracerEnvironment("", "", "load");
  // Sent by the program to itself at the load, one right after the other.
  options.environment.push_back("QUIMBREL_RAISE=" + std::to_string(SIGTERM) + "," + std::to_string(SIGINT));
  // An input that never ends: only a signal ends the session.
  std::array<int, 2> input{-1, -1};
  ASSERT_EQ(::pipe2(input.data(), O_CLOEXEC), 0);
  const FileDescriptor typing(input[1]);
  const FileDescriptor in(input[0]);
  const FileDescriptor out(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  const pid_t pid = spawnProgram(folder.path(), in.get(), out.get(), out.get(), options);
  EXPECT_EQ(waitProgram(pid, 60), 0);
  EXPECT_EQ(which(folder.read("database.txt")), "new");
}

// The program, given a new catalogue with one activity on standard input (a
// file), started with the call tracer, which holds the save back at its
// new file (QUIMBREL_HOLD_TMPFILE) until goOn(), so that signals come in
// the middle of the save. Standard output goes nowhere, and standard error
// to a pipe (which a file-size limit does not touch), read once the program
// has ended.
struct SaveHeldBack {
  SaveHeldBack(const TempFolder& folder, const TempFolder& io, const std::string& input,
               SpawnOptions options) {
    io.write("in", input);
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    options.environment.insert(options.environment.end(),
                               {std::string("LD_PRELOAD=") + QUIMBREL_TRACE_LIBRARY,
                                "QUIMBREL_TRACE=" + io.file("log"), "QUIMBREL_HOLD_TMPFILE=" + io.file("go"),
                                std::string("ASAN_OPTIONS=") + (asanOptions != nullptr ? asanOptions : "") +
                                    ":verify_asan_link_order=0"});
    const FileDescriptor in(::open(io.file("in").c_str(), O_RDONLY | O_CLOEXEC));
    const FileDescriptor out(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    std::array<int, 2> ends{-1, -1};
    EXPECT_EQ(::pipe2(ends.data(), O_CLOEXEC), 0);
    errors = FileDescriptor(ends[0]);
    const FileDescriptor err(ends[1]);
    pid = spawnProgram(folder.path(), in.get(), out.get(), err.get(), options);
  }
  // Lets the save held back go on.
  void goOn(const TempFolder& io) const { io.write("go", ""); }
  // Everything written on standard error; call once the program has ended.
  std::string err() const {
    std::string all;
    std::array<char, 4096> piece{};
    for (ssize_t got = 0; (got = ::read(errors.get(), piece.data(), piece.size())) > 0;) {
      all.append(piece.data(), static_cast<std::size_t>(got));
    }
    return all;
  }
  pid_t pid;
  FileDescriptor errors;
};

const std::string ONE_ACTIVITY = "2\nn\nKayak\nBay\nu\nPaddle\n2012\n8\n";

// Two stop signals during a save: the first to arrive decides what happens
// once the save is done, whatever their numbers. SIGINT first (through a
// file, where it stops without saving) ends the program by SIGINT, after the
// save it could not cut short; SIGHUP first ends it as the end of the input.
TEST(QuimbrelInterruptedSave, FirstOfTwoSignalsDuringTheSaveDecides) {
  for (const auto& [first, second] : {std::pair{SIGINT, SIGHUP}, std::pair{SIGHUP, SIGINT}}) {
    SCOPED_TRACE(std::string(strsignal(first)) + ", then " + strsignal(second));
    const TempFolder folder;
    const TempFolder io;
    const SaveHeldBack program(folder, io, ONE_ACTIVITY, {});
    ASSERT_TRUE(waitForFile(io.file("log"), "hold tmpfile"));
    const int sent = first;
    ::kill(program.pid, sent);
    ASSERT_TRUE(waitUntil([&] { return !pending(program.pid, sent); }));
    const int then = second;
    ::kill(program.pid, then);
    ASSERT_TRUE(waitUntil([&] { return !pending(program.pid, then); }));
    program.goOn(io);
    EXPECT_EQ(waitProgram(program.pid, 30), first == SIGINT ? endedBy(SIGINT) : 0);
    EXPECT_EQ(folder.read("database.txt"), "1\n" + recordLine("Kayak"));
    EXPECT_EQ(program.err(), "");
  }
}

// SIGINT during a save that then fails (the file-size limit, which the
// tracer's short log stays under): the failure is reported and the
// activities given on standard error, as without the signal; then the
// program ends by SIGINT.
TEST(QuimbrelInterruptedSave, FailedSaveIsReportedWhateverSignalCame) {
  const TempFolder folder;
  const TempFolder io;
  SpawnOptions options;
  options.fileSizeLimit = 200;
  const std::string text(120, 'x');
  const SaveHeldBack program(folder, io, "1\nn\n" + text + "\nBay\nu\n" + text + "\n2012\n8\nq\n", options);
  ASSERT_TRUE(waitForFile(io.file("log"), "hold tmpfile"));
  ::kill(program.pid, SIGINT);
  ASSERT_TRUE(waitUntil([&] { return !pending(program.pid, SIGINT); }));
  program.goOn(io);
  EXPECT_EQ(waitProgram(program.pid, 30), endedBy(SIGINT));
  EXPECT_EQ(program.err(),
            "quimbrel: database.txt: cannot save: File too large\n"
            "quimbrel: 1 activity added in this session was not saved; here it is as a database line:\n" +
                text + "|Bay|u|" + text + "|2012|8\n");
  EXPECT_EQ(files(folder), std::vector<std::string>{});
}

}  // namespace
