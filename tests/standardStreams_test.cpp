// End-to-end tests of standard streams that are missing or fail: an input
// that cannot be read, an output that cannot be written, descriptors closed,
// a pseudo-terminal's master side.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "gtest/gtest.h"
#include "process.h"

namespace {

// The output fails, the session goes on: its activities are saved, and the
// status is 1.
TEST(QuimbrelStandardStreams, UnwritableOutputStillSavesAndFails) {
  const TempFolder folder;

  RunOptions options;
  options.outputClosed = true;
  const RunResult result = runProgram(folder.path(), "1\nn\nKayak\nBay\nu\nPaddle\n2012\n8\nq\n", options);

  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "quimbrel: standard output: Broken pipe\n");
  EXPECT_EQ(folder.read("database.txt"), "1\n" + recordLine("Kayak"));
}

// An input that cannot be read is reported with the system's reason, and the
// catalogue is saved as at the end of the input.
TEST(QuimbrelStandardStreams, UnreadableInputIsReportedAndTheCatalogueSaved) {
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

// Started without a standard descriptor ("<&-", ">&-", "2>&-"), the program
// works as with /dev/null there: no file it opens takes the number, so
// neither the dialogue nor a message goes into the saved file, and the
// descriptor's absence is no failure. The database in carriage-return form is
// rewritten, ahead of the save while the session lists.
TEST(QuimbrelStandardStreams, ClosedDescriptorsWorkAsOnDevNull) {
  const std::string old = largeDatabase(20);
  const std::string saved = withoutCarriageReturns(old);
  struct Case {
    const char* name;
    std::vector<int> closed;
  };
  for (const Case& test : {Case{"standard input", {STDIN_FILENO}}, Case{"standard output", {STDOUT_FILENO}},
                           Case{"standard error", {STDERR_FILENO}},
                           Case{"all three", {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}}}) {
    SCOPED_TRACE(test.name);
    const TempFolder folder;
    folder.write("database.txt", old);
    RunOptions options;
    options.closedDescriptors = test.closed;
    const RunResult result = runProgram(folder.path(), "a\ns\na\nq\n", options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(folder.read("database.txt"), saved);
    EXPECT_EQ(files(folder), std::vector<std::string>{"database.txt"});
  }
}

// Reads 'dialogue' until the program 'pid' has ended and nothing is left
// (20 seconds at most; it is then killed). Returns its status (statusOf) and
// what was read.
std::pair<int, std::string> readUntilEnded(int dialogue, pid_t pid) {
  std::string shown;
  int status = 0;
  bool ended = pid < 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (std::array<char, 4096> block{};;) {
    pollfd ready{dialogue, POLLIN, 0};
    const bool readable = ::poll(&ready, 1, 100) > 0 && (ready.revents & POLLIN) != 0;
    const ssize_t count = readable ? ::read(dialogue, block.data(), block.size()) : 0;
    if (count > 0) {
      shown.append(block.data(), static_cast<std::size_t>(count));
      continue;
    }
    if (ended || std::chrono::steady_clock::now() > deadline) {
      break;
    }
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  return {pid < 0 ? -1 : statusOf(status), shown};
}

// The program run in 'folder' with its standard input (or output) on a
// pseudo-terminal's master side, the other stream on a pipe; 'typed' goes in
// at the input's side. Returns the exit status (statusOf) and all that came
// out at the output's side. The test is at the slave side, raw.
std::pair<int, std::string> runOnMaster(const std::string& folder, bool inputOnMaster,
                                        const std::string& typed) {
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "openpty failed";
    return {-1, ""};
  }
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  std::array<int, 2> pipeEnds{};
  if (::pipe2(pipeEnds.data(), O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2 failed";
    return {-1, ""};
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(master, inputOnMaster ? STDIN_FILENO : STDOUT_FILENO);
    ::dup2(inputOnMaster ? pipeEnds[1] : pipeEnds[0], inputOnMaster ? STDOUT_FILENO : STDIN_FILENO);
    if (::chdir(folder.c_str()) != 0) {
      ::_exit(126);
    }
    ::execl(QUIMBREL_BINARY, "quimbrel", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The master stays open here until the end: closed, it would take with it
  // what the test has not read yet.
  const int answers = inputOnMaster ? slave : pipeEnds[1];
  const int dialogue = inputOnMaster ? pipeEnds[0] : slave;
  ::close(inputOnMaster ? pipeEnds[1] : pipeEnds[0]);
  EXPECT_EQ(::write(answers, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  if (!inputOnMaster) {
    ::close(answers);
  }
  auto [status, shown] = readUntilEnded(dialogue, pid);
  ::close(master);
  ::close(slave);
  if (inputOnMaster) {
    ::close(pipeEnds[0]);
  }
  return {status, shown};
}

// Standard input or output on a pseudo-terminal's master side (a terminal
// emulator's, or a program's that drives another): its name, /dev/ptmx,
// opens a new, unrelated pseudo-terminal, so the program must use the
// descriptor it was given.
TEST(QuimbrelStandardStreams, PseudoTerminalMasterIsUsedAsGiven) {
  for (const bool inputOnMaster : {false, true}) {
    SCOPED_TRACE(inputOnMaster ? "standard input" : "standard output");
    const TempFolder folder;
    const std::string database = "1\nwalk|park|s|d|2012|8\n";
    folder.write("database.txt", database);
    const auto [status, shown] = runOnMaster(folder.path(), inputOnMaster, "a\nq\n");
    EXPECT_EQ(status, 0);
    // The listing, and the menu after it.
    const std::size_t listed = shown.find("Name:        walk");
    EXPECT_NE(listed, std::string::npos) << shown;
    EXPECT_NE(shown.find("(Q)uit and save changes", listed), std::string::npos) << shown;
    EXPECT_EQ(folder.read("database.txt"), database);
  }
}

}  // namespace
