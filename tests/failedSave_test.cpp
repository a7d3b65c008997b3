// End-to-end tests of a save that fails: the old file is kept whole, the
// session goes on while the user is there, and once the input has ended the
// activities not saved are given on standard error.

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "dialogue.h"
#include "fixtures.h"
#include "gtest/gtest.h"
#include "process.h"
#include "spawned.h"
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
            "quimbrel: database.txt: its folder cannot be written (Permission denied), so the catalogue "
            "cannot be saved: activities added will be shown at q as database lines, to paste elsewhere; "
            "to save them here, make the folder writable before q\n"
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

// Reads 'fd' into 'got' until it holds 'text' at 'from' or after (true), the
// end comes or ten seconds pass without a byte.
bool readUntil(int fd, std::string& got, const std::string& text, std::size_t from = 0) {
  std::array<char, 4096> piece{};
  while (got.find(text, from) == std::string::npos) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 10000) != 1) {
      return false;
    }
    const ssize_t read = ::read(fd, piece.data(), piece.size());
    if (read <= 0) {
      return false;
    }
    got.append(piece.data(), static_cast<std::size_t>(read));
  }
  return true;
}

// A user who may not write the folder is told so at start, before the first
// question, rather than at q after typing every activity. The save still
// decides: a folder made writable during the session saves; one left as it
// was gives the activities back at the end.
TEST(QuimbrelFailedSave, AFolderThatCannotBeWrittenIsToldAtStart) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can run the program as another user";
  }
  const std::string atStart =
      "quimbrel: database.txt: its folder cannot be written (Permission denied), so the catalogue "
      "cannot be saved: activities added will be shown at q as database lines, to paste elsewhere; to "
      "save them here, make the folder writable before q\n";
  for (const bool mended : {true, false}) {
    SCOPED_TRACE(mended ? "made writable during the session" : "left as it was");
    const TempFolder folder;
    ASSERT_EQ(::chmod(folder.path().c_str(), 0555), 0);
    std::array<int, 2> input{};
    std::array<int, 2> output{};
    ASSERT_EQ(::pipe2(input.data(), O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(output.data(), O_CLOEXEC), 0);
    SpawnOptions options;
    options.user = 65534;  // nobody
    // Standard output and standard error are one pipe, so that their order shows.
    const pid_t pid = spawnProgram(folder.path(), input[0], output[1], output[1], options);
    ::close(input[0]);
    ::close(output[1]);
    std::string got;
    EXPECT_TRUE(readUntil(output[0], got, "How many entries maximum do you wish to create? ")) << got;
    EXPECT_EQ(got.rfind(atStart, 0), 0U) << got;
    const std::string answers = "1\nn\nKayak\nBay\nu\nPaddle\n2012\n8\n";
    ASSERT_EQ(::write(input[1], answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
    EXPECT_TRUE(readUntil(output[0], got, "Month (e.g. 8): ")) << got;
    EXPECT_TRUE(readUntil(output[0], got, MENU, got.find("Month (e.g. 8): "))) << got;
    if (mended) {
      ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
    }
    ASSERT_EQ(::write(input[1], "q\n", 2), 2);
    ::close(input[1]);
    readUntil(output[0], got, "never written");
    ::close(output[0]);
    EXPECT_EQ(waitProgram(pid), mended ? 0 : 1);
    EXPECT_EQ(got.find(atStart, 1), std::string::npos) << "told once: " << got;
    if (mended) {
      EXPECT_EQ(folder.read("database.txt"), "1\n" + recordLine("Kayak"));
    } else {
      EXPECT_NE(got.find("quimbrel: database.txt: cannot save: Permission denied\n"), std::string::npos)
          << got;
      EXPECT_NE(got.find("here it is as a database line:\n" + recordLine("Kayak")), std::string::npos) << got;
    }
  }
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
// so; through a pipe they go exactly as stored. The line comes when any
// activity was escaped, the last one or not.
TEST(QuimbrelFailedSave, ActivitiesGivenBackAtATerminalAreShownEscaped) {
  const std::string keys = "2\rn\rKayak\x1b[2J\x9b\rl\rs\rd\r2012\r8\rn\rCanoe\rl\rs\rd\r2012\r8\r\x04";
  const std::string toldTwo =
      "quimbrel: 2 activities added in this session were not saved; here they are as database lines:\n";
  const TempFolder folder;
  TerminalOptions options;
  options.fileSizeSoftLimit = 1;
  options.typedAhead = keys;
  TerminalSession terminal(folder.path(), options);
  EXPECT_EQ(terminal.wait(), 1);
  EXPECT_NE(
      terminal.screen().find(onScreen(toldTwo + "Kayak^[[2J\\x9b|l|s|d|2012|8\n" + "Canoe|l|s|d|2012|8\n" +
                                      "quimbrel: the lines above show control characters and bytes "
                                      "that are no text escaped (as \"^[\", \"\\x9b\", \"<U+202E>\"); "
                                      "with standard error sent to a file, they are written exactly\n")),
      std::string::npos)
      << terminal.screen();

  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can run the program as another user";
  }
  const std::string told =
      "quimbrel: 1 activity added in this session was not saved; here it is as a database line:\n";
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
