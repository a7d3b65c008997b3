// End-to-end test of a save that waits a moment for another program's lock
// on its folder.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/fileDescriptor.h"
#include "dialogue.h"
#include "gtest/gtest.h"
#include "process.h"
#include "terminal.h"

namespace {

const std::string MENU_END = "(Q)uit and save changes\r\n\r\n";

// Whether the process sleeps without waiting for any descriptor (a ppoll
// with none), as the save does between tries at a lock, by /proc.
bool sleepsBetweenTries(pid_t pid) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  std::string number;
  std::string fds;
  std::string count;
  syscall >> number >> fds >> count;
  return number == std::to_string(SYS_ppoll) && fds == "0x0" && count == "0x0";
}

// Another save that holds the folder's lock for a moment is nearly done:
// the save waits for it without a word. (After a second, a line says why
// nothing happens: QuimbrelLockedFolder.) On a machine so loaded that the
// lock cannot be let go well within the second, the test tries again.
TEST(QuimbrelShortLockWait, SaysNothing) {
  constexpr auto shortHold = std::chrono::milliseconds(700);
  constexpr int attempts = 5;
  for (int attempt = 1;; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    const TempFolder folder;
    const TempFolder io;
    TerminalOptions options;
    options.errorFile = io.file("err");
    TerminalSession terminal(folder.path(), options);
    createDatabase(terminal, 3);
    addActivity(terminal, "Kayak");
    ASSERT_TRUE(terminal.waitFor(MENU_END));
    ASSERT_TRUE(terminal.waitUntilReading());

    FileDescriptor lock(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
    const auto held = std::chrono::steady_clock::now();
    terminal.type("q\r");
    ASSERT_TRUE(waitUntil([&] { return sleepsBetweenTries(terminal.pid()); }));
    EXPECT_EQ(folder.read("database.txt"), std::nullopt) << "saved under another program's lock";
    lock = FileDescriptor();
    const auto heldFor = std::chrono::steady_clock::now() - held;

    EXPECT_EQ(terminal.wait(), 0);
    EXPECT_EQ(folder.read("database.txt"), "1\nKayak|Bay|u|Paddle|2012|8\n");
    if (heldFor >= shortHold) {
      if (attempt < attempts) {
        continue;
      }
      GTEST_SKIP() << "the lock could not be let go within " << shortHold.count() << " ms in " << attempts
                   << " attempts";
    }
    EXPECT_EQ(io.read("err"), "");
    break;
  }
}

}  // namespace
