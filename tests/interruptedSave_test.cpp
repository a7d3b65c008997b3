// End-to-end tests of a save cut short: the program killed, or sent a stop
// signal, while it saves. database.txt is always whole, old or new.

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "gtest/gtest.h"
#include "process.h"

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

}  // namespace
