// What the program says besides the dialogue: an empty database.txt, which
// starts a new catalogue with a line on standard error, and messages after
// the input ended at a terminal, which start on a line of their own.

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "process.h"
#include "terminal.h"

namespace {

const std::string EMPTY_NOTICE =
    "quimbrel: database.txt is empty: a new catalogue is started, as when there is no file\n";

// An empty database.txt (as touch makes it) holds nothing to lose: the
// dialogue is byte for byte the one without a file, one line on standard
// error says why, and the save replaces the file as it replaces any other:
// its mode and owner stay, and a hard link to it keeps the old content.
TEST(QuimbrelEmptyDatabase, StartsANewCatalogueAsWhenThereIsNone) {
  struct Case {
    const char* name;
    std::string input;
  };
  const std::vector<Case> cases = {
      {"an activity added", "2\nn\nKayak\nBay\nu\nPaddle\n2012\n8\nq\n"},
      {"quit at once", "5\nq\n"},
      {"input ends in an activity", "1\nn\nKayak\n"},
      {"input ends at the capacity question", ""},
  };
  constexpr mode_t mode = 0604;
  constexpr uid_t owner = 1234;
  constexpr gid_t group = 5678;
  const bool root = ::geteuid() == 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder none;
    const RunResult withoutFile = runProgram(none.path(), c.input);

    const TempFolder folder;
    folder.write("database.txt", "");
    ASSERT_EQ(::chmod(folder.file("database.txt").c_str(), mode), 0);
    if (root) {
      ASSERT_EQ(::chown(folder.file("database.txt").c_str(), owner, group), 0);
    }
    ASSERT_EQ(::link(folder.file("database.txt").c_str(), folder.file("link.txt").c_str()), 0);
    const RunResult result = runProgram(folder.path(), c.input);

    EXPECT_EQ(result.status, withoutFile.status);
    EXPECT_EQ(result.out, withoutFile.out);
    EXPECT_EQ(result.err, EMPTY_NOTICE + withoutFile.err);
    EXPECT_EQ(folder.read("database.txt"), none.read("database.txt").value_or(""));
    EXPECT_EQ(folder.read("link.txt"), "");
    EXPECT_EQ(files(folder), (std::vector<std::string>{"database.txt", "link.txt"}));
    struct stat status {};
    ASSERT_EQ(::stat(folder.file("database.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode);
    if (root) {
      EXPECT_EQ(status.st_uid, owner);
      EXPECT_EQ(status.st_gid, group);
    }
  }
}

// A file whose size reads 0 but that holds bytes (here one in /proc, through
// a link) is read, not taken for an empty one.
TEST(QuimbrelEmptyDatabase, SizeZeroWithBytesInsideIsRead) {
  const std::string inProc = "/proc/sys/kernel/ostype";
  struct stat status {};
  if (::stat(inProc.c_str(), &status) != 0 || status.st_size != 0) {
    GTEST_SKIP() << inProc << " is not there, or its size does not read 0";
  }
  const TempFolder folder;
  ASSERT_EQ(::symlink(inProc.c_str(), folder.file("database.txt").c_str()), 0);

  const RunResult result = runProgram(folder.path(), "5\nq\n");

  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "\nDatabase file found.\n");
  EXPECT_EQ(result.err,
            "quimbrel: database.txt:1: expected the number of entries, found \"Linux\"; database.txt was "
            "left as it "
            "is: correct line 1\n");
}

// After Ctrl-D at a prompt, what the program says starts on a line of its
// own, with the line editor (which shows "^D") and without it (where the
// terminal shows nothing for it).
TEST(QuimbrelTerminalMessages, CtrlDMessageStartsOnALineOfItsOwn) {
  struct Step {
    std::string prompt;
    std::string answer;
  };
  struct Case {
    const char* name;
    // Answered before Ctrl-D, each at its prompt.
    std::vector<Step> before;
    std::string prompt;
    std::string message;
  };
  const std::string capacity = "How many entries maximum do you wish to create? ";
  const std::vector<Case> cases = {
      {"capacity question",
       {},
       capacity,
       "quimbrel: database.txt: not created: the input ended before the number of entries was given"},
      {"location",
       {{capacity, "1"}, {"(Q)uit and save changes", "n"}, {"Enter activity title: ", "Kayak"}},
       "Enter activity location: ",
       "quimbrel: the input ended during a new activity, which was not added"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    TerminalSession terminal(folder.path());
    for (const Step& step : c.before) {
      ASSERT_TRUE(terminal.waitFor(step.prompt));
      ASSERT_TRUE(terminal.waitUntilReading());
      terminal.type(step.answer + "\r");
    }
    ASSERT_TRUE(terminal.waitFor(c.prompt));
    ASSERT_TRUE(terminal.waitUntilReading());
    terminal.type("\x04");
    ASSERT_TRUE(terminal.waitFor(c.message)) << terminal.screen();
    terminal.wait();
    const std::string& screen = terminal.screen();
    const std::size_t prompt = screen.rfind(c.prompt);
    const std::size_t message = screen.find(c.message);
    ASSERT_NE(prompt, std::string::npos);
    ASSERT_GT(message, prompt);
    // The prompt's line is ended once: no blank line before the message.
    const std::string between = screen.substr(prompt + c.prompt.size(), message - prompt - c.prompt.size());
    ASSERT_FALSE(between.empty());
    EXPECT_EQ(between.find('\n'), between.size() - 1) << testing::PrintToString(between);
  }
}

}  // namespace
