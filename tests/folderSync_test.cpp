// End-to-end tests of a save whose sync of the folder fails: the new file is
// in place, but not known to be on the disk. The tracer (syscallTrace.cpp)
// makes the sync fail.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "dialogue.h"
#include "fixtures.h"
#include "gtest/gtest.h"
#include "process.h"
#include "terminal.h"
#include "traced.h"

namespace {

// When only the sync of the folder fails, the new file is in place: quitting
// again, or the input's end, writes nothing more, but syncs the folder.
TEST(QuimbrelFolderSync, FailedSyncIsNotSavedTwice) {
  const std::string activity = "n\nT\nL\nu\nD\n1\n2\n";
  struct Case {
    const char* name;
    std::string input;
    int status;
  };
  for (const Case& c : {Case{"quit again", "5\n" + activity + "q\nq\n", 0},
                        Case{"the input ends", "5\n" + activity + "q\n", 0}}) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    const Traced traced = runTraced(folder, c.input, "dirfsync:EIO");
    EXPECT_EQ(traced.result.status, c.status);
    EXPECT_EQ(traced.result.err,
              "quimbrel: database.txt: saved, but not synced to disk: Input/output error\n");
    EXPECT_EQ(traced.calls.back(), "fsync folder F = ok");
    EXPECT_EQ(std::count_if(traced.calls.begin(), traced.calls.end(),
                            [](const std::string& call) { return call.rfind("rename", 0) == 0; }),
              1);
    EXPECT_EQ(folder.read("database.txt"), "1\nT|L|u|D|1|2\n");
    EXPECT_EQ(files(folder), std::vector<std::string>{"database.txt"});
  }
}

// A folder whose sync fails every time: the activity is in the new file, but
// never known to be on the disk, so no save says that nothing was lost, and
// once the input has ended the activity is given on standard error to keep,
// said to be in the file already, so that it is not added twice.
TEST(QuimbrelFolderSync, SyncThatKeepsFailingLosesNothingUnsaid) {
  const std::string activity = "n\nT\nL\nu\nD\n1\n2\n";
  const std::string unsynced = "quimbrel: database.txt: saved, but not synced to disk: Input/output error\n";
  const std::string recovery =
      "quimbrel: 1 activity added in this session is in database.txt, but may not be on the disk, since its "
      "folder could not be synced; should it be missing after a crash, here it is as a database line:\n"
      "T|L|u|D|1|2\n";
  struct Case {
    const char* name;
    std::string input;
    std::string err;
  };
  // The line of each failed save, 'saves' times, then the recovery lines.
  const auto errors = [&](int saves) {
    std::string text;
    for (int i = 0; i < saves; ++i) {
      text += unsynced;
    }
    return text += recovery;
  };
  for (const Case& c : {Case{"quit twice, then the input ends", "5\n" + activity + "q\nq\n", errors(3)},
                        Case{"the input ends", "5\n" + activity + "q\n", errors(2)}}) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    const Traced traced = runTraced(folder, c.input, "dirfsyncs:EIO");
    EXPECT_EQ(traced.result.status, 1);
    EXPECT_EQ(traced.result.err, c.err);
    EXPECT_EQ(folder.read("database.txt"), "1\nT|L|u|D|1|2\n");
    EXPECT_EQ(files(folder), std::vector<std::string>{"database.txt"});
  }
}

// A save whose sync of the folder failed has put its file in place: every
// later save writes what that file holds (or whatever another program put
// there since) and this session's later additions, each exactly once, under
// a count line that counts them.
TEST(QuimbrelFolderSync, LaterSavesKeepWhatTheFileHoldsAndAddTheRest) {
  const std::string unsynced = "quimbrel: database.txt: saved, but not synced to disk: Input/output error\n";
  const std::string merged =
      "quimbrel: database.txt was changed by another program during this session; this session's "
      "activities were saved after the ";
  struct Case {
    const char* name;
    // What the other program writes before the first "q", and after it.
    std::optional<std::string> before;
    std::optional<std::string> after;
    std::string saved;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"merged, then another addition", "1\n" + recordLine("B1"), std::nullopt,
       "3\n" + recordLine("B1") + recordLine("A1") + recordLine("A2"),
       unsynced + merged + "2 activities found in it\n"},
      {"written, then replaced, then another addition", std::nullopt, "1\n" + recordLine("B1"),
       "2\n" + recordLine("B1") + recordLine("A2"), unsynced + merged + "1 activity found in it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    const TempFolder io;
    TerminalOptions options;
    options.errorFile = io.file("err");
    for (const auto& variable : tracerVariables("", "dirfsync:EIO")) {
      options.environment.push_back(variable);
    }
    TerminalSession terminal(folder.path(), options);
    ASSERT_TRUE(terminal.waitFor("How many entries maximum do you wish to create? "));
    terminal.type("5\r");
    addActivity(terminal, "A1");
    ASSERT_TRUE(terminal.waitFor(MENU_END));
    if (c.before) {
      folder.write("database.txt", *c.before);
    }
    terminal.type("q\r");
    addActivity(terminal, "A2");
    ASSERT_TRUE(terminal.waitFor(MENU_END));
    if (c.after) {
      folder.write("replacement", *c.after);
      ASSERT_EQ(std::rename(folder.file("replacement").c_str(), folder.file("database.txt").c_str()), 0);
    }
    terminal.type("q\r");
    EXPECT_EQ(terminal.wait(), 0);
    EXPECT_EQ(folder.read("database.txt"), c.saved);
    EXPECT_EQ(io.read("err"), c.err);
    EXPECT_EQ(files(folder), std::vector<std::string>{"database.txt"});
  }
}

}  // namespace
