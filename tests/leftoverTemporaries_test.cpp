// End-to-end test of what a crash in the middle of a save leaves: a temporary
// name holding a copy of the database, maybe the only one of what the user
// typed. It is kept and told of at start, unless it is proven needless.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "gtest/gtest.h"
#include "process.h"

namespace {

const std::string LEFTOVER = ".quimbrel-Ab3xY9";
const std::string ADVICE =
    "; it is kept: look at it, and to use it, rename it to database.txt once this session has ended; or "
    "delete it\n";

// Names the save never makes, and what is no regular file of the user's: left
// alone, and not told of, whatever they hold.
void plantOthers(const TempFolder& folder, const TempFolder& elsewhere, const std::string& content,
                 std::vector<std::string>& kept) {
  for (const std::string name :
       {".quimbrel-backup", ".quimbrel-Ab3xY", ".quimbrel-Ab3xY90", ".quimbrel-Ab_xY9", ".quimbrel-Ab3xY9~",
        "quimbrel-Ab3xY9", ".Quimbrel-Ab3xY9", ".quimbrel-", ".quimbrel-2024ab"}) {
    folder.write(name, content);
    kept.push_back(name);
  }
  elsewhere.write("linked", content);
  ASSERT_EQ(::symlink(elsewhere.file("linked").c_str(), folder.file(".quimbrel-Link01").c_str()), 0);
  ASSERT_EQ(::mkdir(folder.file(".quimbrel-Fold01").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(folder.file(".quimbrel-Pipe01").c_str(), 0600), 0);
  kept.insert(kept.end(), {".quimbrel-Link01", ".quimbrel-Fold01", ".quimbrel-Pipe01"});
  if (::geteuid() == 0) {
    folder.write(".quimbrel-Other1", content);
    ASSERT_EQ(::chown(folder.file(".quimbrel-Other1").c_str(), 1234, 1234), 0);
    kept.emplace_back(".quimbrel-Other1");
  }
}

// At start, a copy under a name the save makes is removed without a word only
// when it is empty or the same as database.txt. Any other is kept, the save
// at the end included, and one line on standard error names it, says what it
// holds and how it compares with database.txt. Names not exactly of that
// form, links, folders, pipes and other users' files are never touched.
TEST(QuimbrelLeftoverTemporaries, KeptAndToldOfUnlessProvenNeedless) {
  const std::string loaded = "1\nKayak|Bay|u|Paddle|2012|08\n";
  const std::string saved = "1\n" + recordLine("Kayak");
  const std::string two = "2\n" + recordLine("Kayak") + recordLine("Canoe");
  const std::string found = "\nDatabase file found.\nLoading 1 entry.\n";
  // The menu, and the lines that scroll it off after the choice to quit.
  const std::string quit = MENU + std::string(100, '\n');
  const std::string newCatalogue =
      "No database file found.\nHow many entries maximum do you wish to create? ";
  struct Case {
    const char* name;
    std::optional<std::string> database;  // nothing: no file
    std::string leftover;
    std::string input;
    std::string out;
    std::string err;  // empty: the leftover is removed
    std::string after;
  };
  const std::vector<Case> cases = {
      {"the same as database.txt", saved, saved, "q\n", found + quit, "", saved},
      {"empty", saved, "", "q\n", found + quit, "", saved},
      {"more activities", loaded, two, "q\n", found + quit,
       LEFTOVER + ", left by a save that did not finish, holds 2 activities and differs from database.txt",
       saved},
      {"a file rewritten in another form", saved, loaded, "q\n", found + quit,
       LEFTOVER + ", left by a save that did not finish, holds 1 activity and differs from database.txt",
       saved},
      {"cut short", saved, two.substr(0, two.size() - 4), "q\n", found + quit,
       LEFTOVER +
           ", left by a save that did not finish, does not read as a catalogue and differs from database.txt",
       saved},
      {"no database.txt", std::nullopt, two, "5\nq\n", newCatalogue + quit,
       LEFTOVER + ", left by a save that did not finish, holds 2 activities, and there is no database.txt",
       "0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    const TempFolder elsewhere;
    if (c.database) {
      folder.write("database.txt", *c.database);
    }
    folder.write(LEFTOVER, c.leftover);
    std::vector<std::string> kept = {"database.txt"};
    plantOthers(folder, elsewhere, c.leftover, kept);
    if (!c.err.empty()) {
      kept.push_back(LEFTOVER);
    }

    const RunResult result = runProgram(folder.path(), c.input);

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err.empty() ? "" : "quimbrel: " + c.err + ADVICE);
    EXPECT_EQ(folder.read("database.txt"), c.after);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(files(folder), kept);
    EXPECT_EQ(folder.read(LEFTOVER), c.err.empty() ? std::nullopt : std::optional<std::string>(c.leftover));
    EXPECT_EQ(elsewhere.read("linked"), c.leftover);
  }
}

// A copy kept by one session, which its save made the same as database.txt,
// is removed by the next session, without a word.
TEST(QuimbrelLeftoverTemporaries, RemovedOnceTheSameAsTheFile) {
  const std::string saved = "1\n" + recordLine("Kayak");
  const TempFolder folder;
  folder.write("database.txt", "1\nKayak|Bay|u|Paddle|2012|08\n");
  folder.write(LEFTOVER, saved);

  const RunResult first = runProgram(folder.path(), "q\n");
  EXPECT_EQ(first.status, 0);
  EXPECT_NE(first.err.find(LEFTOVER + ", left by a save that did not finish"), std::string::npos)
      << first.err;
  EXPECT_EQ(folder.read(LEFTOVER), saved);

  const RunResult second = runProgram(folder.path(), "q\n");
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(files(folder), ONLY_DATABASE);
  EXPECT_EQ(folder.read("database.txt"), saved);
}

// A copy beside the file a link leads to, in another folder, is named with
// that folder, which is shown with its control bytes escaped.
TEST(QuimbrelLeftoverTemporaries, BesideTheFileALinkLeadsTo) {
  const TempFolder folder;
  const TempFolder elsewhere;
  const std::string inside = elsewhere.file("a\033[2Jb");
  ASSERT_EQ(::mkdir(inside.c_str(), 0700), 0);
  const std::string saved = "1\n" + recordLine("Kayak");
  elsewhere.write("a\033[2Jb/database.txt", saved);
  elsewhere.write("a\033[2Jb/" + LEFTOVER, "1\n" + recordLine("Canoe"));
  ASSERT_EQ(::symlink((inside + "/database.txt").c_str(), folder.file("database.txt").c_str()), 0);

  const RunResult result = runProgram(folder.path(), "q\n");

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err,
            "quimbrel: " + elsewhere.path() + "/a\\x1b[2Jb/" + LEFTOVER +
                ", left by a save that did not finish, holds 1 activity and differs from database.txt" +
                ADVICE);
}

}  // namespace
