// End-to-end tests of a save cut short: the program killed, or sent a stop
// signal, while it saves. database.txt is always whole, old or new.

#include <fcntl.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/fileDescriptor.h"
#include "fixtures.h"
#include "gtest/gtest.h"
#include "process.h"
#include "spawned.h"

namespace {

TEST(QuimbrelInterruptedSave, KilledAtAnyMomentLeavesOldOrNewWhole) {
  const std::string old = largeDatabase(200000);
  const std::string saved = withoutCarriageReturns(old);

  // How long one whole run takes here, to spread the kills over it.
  auto timed = std::chrono::steady_clock::now();
  {
    const TempFolder folder;
    folder.write("database.txt", old);
    ASSERT_EQ(waitProgram(startProgram(folder.path(), "q\n")), 0);
    ASSERT_EQ(folder.read("database.txt"), saved);
  }
  const auto runTime =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - timed);

  std::mt19937 random(20261215);
  std::uniform_int_distribution<std::int64_t> moment(0, runTime.count());
  int named = 0;
  for (int round = 0; round < 12; ++round) {
    const TempFolder folder;
    folder.write("database.txt", old);
    const std::int64_t delay = moment(random);
    SCOPED_TRACE("killed after " + std::to_string(delay) + " us");

    const pid_t pid = startProgram(folder.path(), "q\n");
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    ::kill(pid, SIGKILL);
    waitProgram(pid);

    const std::optional<std::string> now = folder.read("database.txt");
    ASSERT_TRUE(now.has_value());
    EXPECT_TRUE(*now == old || *now == saved) << "database.txt holds " << now->size() << " bytes";
    // The new content has no name until it is whole and synced, and keeps its
    // temporary name only between the link and the rename.
    std::vector<std::string> left = files(folder);
    if (left.size() == 2 && left[0].rfind(".quimbrel-", 0) == 0 && folder.read(left[0]) == saved) {
      ++named;
      left.erase(left.begin());
    }
    EXPECT_EQ(left, std::vector<std::string>{"database.txt"});
  }
  RecordProperty("killedBetweenLinkAndRename", named);
}

// Whether 'pid' has a handler for 'signal' in place, within ten seconds.
bool waitUntilCaught(pid_t pid, int signal) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigCgt:", 0) == 0 &&
          ((std::stoull(line.substr(7), nullptr, 16) >> static_cast<unsigned>(signal - 1)) & 1U) != 0) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

// A stop signal sent at any moment of a session that saves takes effect
// only once the save is done or before it begins: the file is old or new,
// whole, and nothing else is left. SIGINT ends the program by that signal,
// SIGTERM as the end of the input does.
TEST(QuimbrelInterruptedSave, SignalsWaitForTheSave) {
  const std::string old = largeDatabase(200000);
  const std::string saved = withoutCarriageReturns(old);
  std::mt19937 random(20261216);
  std::uniform_int_distribution<std::int64_t> moment(0, 300000);
  for (const int signal : {SIGINT, SIGTERM}) {
    for (int round = 0; round < 6; ++round) {
      const TempFolder folder;
      folder.write("database.txt", old);
      const std::int64_t delay = moment(random);
      SCOPED_TRACE(std::string(strsignal(signal)) + " after " + std::to_string(delay) + " us");

      const pid_t pid = startProgram(folder.path(), "q\n");
      // From the moment the program catches the signal: before, the signal
      // ends it as it would any program.
      ASSERT_TRUE(waitUntilCaught(pid, signal));
      std::this_thread::sleep_for(std::chrono::microseconds(delay));
      ::kill(pid, signal);
      const int status = waitProgram(pid, 60);
      ASSERT_NE(status, -1) << "still running a minute later";

      const std::optional<std::string> now = folder.read("database.txt");
      ASSERT_TRUE(now.has_value());
      // A program that was done before the signal came ends as usual.
      if (signal == SIGINT && status != 0) {
        EXPECT_EQ(status, endedBy(SIGINT));
        EXPECT_TRUE(*now == old || *now == saved) << "database.txt holds " << now->size() << " bytes";
      } else {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(*now, saved);
      }
      EXPECT_EQ(files(folder), std::vector<std::string>{"database.txt"});
    }
  }
}

// Whether 'signal' waits, sent to 'pid' but not yet taken, by /proc.
bool pending(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if ((line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) &&
        ((std::stoull(line.substr(7), nullptr, 16) >> static_cast<unsigned>(signal - 1)) & 1U) != 0) {
      return true;
    }
  }
  return false;
}

// The program, given a new catalogue with one activity on standard input (a
// file), started with the call tracer, which holds the save back at its
// new file for a while (QUIMBREL_PAUSE_TMPFILE), so that signals come in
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
                                "QUIMBREL_TRACE=" + io.file("log"), "QUIMBREL_PAUSE_TMPFILE=1500",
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
    ASSERT_TRUE(waitForFile(io.file("log"), "pause tmpfile"));
    const int sent = first;
    ::kill(program.pid, sent);
    ASSERT_TRUE(waitUntil([&] { return !pending(program.pid, sent); }));
    ::kill(program.pid, second);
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
  ASSERT_TRUE(waitForFile(io.file("log"), "pause tmpfile"));
  ::kill(program.pid, SIGINT);
  EXPECT_EQ(waitProgram(program.pid, 30), endedBy(SIGINT));
  EXPECT_EQ(program.err(),
            "quimbrel: database.txt: cannot save: File too large\n"
            "quimbrel: 1 activity added in this session was not saved; here it is as a database line:\n" +
                text + "|Bay|u|" + text + "|2012|8\n");
  EXPECT_EQ(files(folder), std::vector<std::string>{});
}

}  // namespace
