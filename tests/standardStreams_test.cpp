// End-to-end tests of standard streams that are missing or fail: an input
// that cannot be read, an output that cannot be written, descriptors closed.

#include <unistd.h>

#include <optional>
#include <string>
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

}  // namespace
