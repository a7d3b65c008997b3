// End-to-end tests of a save that fails: the old file is kept whole, the
// session goes on while the user is there, and once the input has ended the
// activities not saved are given on standard error.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

#include "dialogue.h"
#include "fixtures.h"
#include "gtest/gtest.h"
#include "process.h"
#include "terminal.h"

namespace {

// The file, in a form that a save rewrites, is kept whole when the rewrite
// fails; the session added nothing, so nothing is lost and the status is 0.
TEST(QuimbrelFailedSave, OldFileIsKeptWhole) {
  const TempFolder folder;
  const std::string old = largeDatabase(100);
  folder.write("database.txt", old);

  RunOptions options;
  options.fileSizeLimit = 4096;
  const RunResult result = runProgram(folder.path(), "q\n", options);

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err,
            "quimbrel: database.txt: cannot save: File too large (nothing was added in this session, so "
            "database.txt stays as it was)\n");
  EXPECT_EQ(folder.read("database.txt"), old);
  EXPECT_EQ(files(folder), std::vector<std::string>{"database.txt"}) << "the temporary file is removed";
}

// A user who may not write the folder browses a file in a tolerated form
// (a month written "08"), which a save would rewrite: the rewrite fails, but
// the session added nothing, so nothing is lost: one line says so, the file
// stays as it was, and the first "q" ends the program with status 0.
TEST(QuimbrelFailedSave, BrowsingWhereTheFolderCannotBeWrittenQuitsAtOnce) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can run the program as another user";
  }
  const TempFolder folder;
  const std::string old = "1\nKayak|Bay|u|Paddle|2012|08\n";
  folder.write("database.txt", old);
  ASSERT_EQ(::chmod(folder.file("database.txt").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(folder.path().c_str(), 0555), 0);

  RunOptions options;
  options.user = 65534;  // nobody
  const RunResult result = runProgram(folder.path(), "a\nq\na\nq\n", options);

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err,
            "quimbrel: database.txt: cannot save: Permission denied (nothing was added in this session, so "
            "database.txt stays as it was)\n");
  std::size_t menus = 0;
  for (std::size_t at = result.out.find(MENU); at != std::string::npos; at = result.out.find(MENU, at + 1)) {
    ++menus;
  }
  EXPECT_EQ(menus, 2U) << "ended at the first q";
  EXPECT_EQ(folder.read("database.txt"), old);
  EXPECT_EQ(files(folder), std::vector<std::string>{"database.txt"});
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

// The activities given back reach a terminal as the listing shows texts, so
// that an escape sequence in a title cannot act on it, with a line that says
// so; through a pipe they go exactly as stored.
TEST(QuimbrelFailedSave, ActivitiesGivenBackAtATerminalAreShownEscaped) {
  const std::string keys = "1\rn\rKayak\x1b[2J\x9b\rl\rs\rd\r2012\r8\r\x04";
  const std::string told =
      "quimbrel: 1 activity added in this session was not saved; here it is as a database line:\n";
  const TempFolder folder;
  TerminalOptions options;
  options.fileSizeSoftLimit = 1;
  options.typedAhead = keys;
  TerminalSession terminal(folder.path(), options);
  EXPECT_EQ(terminal.wait(), 1);
  EXPECT_NE(
      terminal.screen().find(onScreen(told + "Kayak^[[2J\\x9b|l|s|d|2012|8\n" +
                                      "quimbrel: the lines above show control characters and bytes "
                                      "that are no text escaped (as \"^[\", \"\\x9b\", \"<U+202E>\"); "
                                      "with standard error sent to a file, they are written exactly\n")),
      std::string::npos)
      << terminal.screen();

  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can run the program as another user";
  }
  // A folder that the user may not write.
  const TempFolder piped;
  ASSERT_EQ(::chmod(piped.path().c_str(), 0555), 0);
  RunOptions run;
  run.user = 65534;  // nobody
  const RunResult result = runProgram(piped.path(), "1\nn\nKayak\x1b[2J\x9b\nl\ns\nd\n2012\n8\n", run);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find(told + "Kayak\x1b[2J\x9b|l|s|d|2012|8\n"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("the lines above"), std::string::npos) << result.err;
}

}  // namespace
