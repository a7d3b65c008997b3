// End-to-end test of what a crash in the middle of a save leaves: a temporary
// name holding a copy of the database, maybe the only one of what the user
// typed. It is kept and told of at start, unless it is proven needless.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "gtest/gtest.h"
#include "process.h"

namespace {

const std::string LEFTOVER = ".quimbrel-Ab3xY9";
// What the line about a copy named 'name' advises, after what it says of it.
std::string advice(const std::string& name = LEFTOVER, const std::string& where = "") {
  return "; it is kept: look at it; to use it once this session has ended, \"mv -n " + name +
         " database.txt\"" + where +
         " moves it only if there is no database.txt by then (to add its activities to one, see \"Growing a "
         "full catalogue\" in quimbrel(1)); or delete it\n";
}
const std::string ADVICE = advice();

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
  const std::string found2 = "\nDatabase file found.\nLoading 2 entries.\n";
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
      // What a save killed while it wrote leaves: the same as far as it goes.
      {"the start of database.txt", two, two.substr(0, two.size() - 4), "q\n", found2 + quit,
       LEFTOVER +
           ", left by a save that did not finish, does not read as a catalogue and differs from database.txt",
       two},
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

// A copy that differs from database.txt at start, but is the same as what
// the session's save writes, is removed by that save; the next session has
// nothing to tell.
TEST(QuimbrelLeftoverTemporaries, RemovedByTheSaveThatMakesItTheSame) {
  const std::string saved = "1\n" + recordLine("Kayak");
  const TempFolder folder;
  folder.write("database.txt", "1\nKayak|Bay|u|Paddle|2012|08\n");
  folder.write(LEFTOVER, saved);

  const RunResult first = runProgram(folder.path(), "q\n");
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.err,
            "quimbrel: " + LEFTOVER +
                ", left by a save that did not finish, holds 1 activity and differs from database.txt" +
                ADVICE);
  EXPECT_EQ(files(folder), ONLY_DATABASE);
  EXPECT_EQ(folder.read("database.txt"), saved);

  const RunResult second = runProgram(folder.path(), "q\n");
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(files(folder), ONLY_DATABASE);
}

// Every copy that holds what database.txt lacks is told of, however many
// there are, and every needless one is removed, after them as before them.
TEST(QuimbrelLeftoverTemporaries, EveryCopyToldOf) {
  const std::string saved = "1\n" + recordLine("Kayak");
  const TempFolder folder;
  folder.write("database.txt", saved);
  std::vector<std::string> told;
  for (int i = 0; i < 24; ++i) {
    const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
    const std::string name = ".quimbrel-Ab3x" + number;
    if (i % 6 == 5) {
      folder.write(name, saved);
      continue;
    }
    folder.write(name, "2\n" + recordLine("Kayak") + recordLine("Canoe " + number));
    told.push_back("quimbrel: " + name +
                   ", left by a save that did not finish, holds 2 activities and differs from database.txt" +
                   advice(name));
  }
  ASSERT_EQ(told.size(), 20U);

  const RunResult result = runProgram(folder.path(), "q\n");

  EXPECT_EQ(result.status, 0);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < result.err.size();) {
    const std::size_t end = result.err.find('\n', at);
    lines.push_back(result.err.substr(at, end - at + 1));
    at = end == std::string::npos ? end : end + 1;
  }
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, told);
  EXPECT_EQ(files(folder).size(), 21U);
}

// The line's advice, followed to the letter once the session has ended, moves
// the copy into place only where that loses nothing: a database.txt the
// session saved stays as it is, and so does the copy beside it.
TEST(QuimbrelLeftoverTemporaries, AdviceFollowedLosesNothing) {
  const std::string copy = "2\n" + recordLine("Canoe") + recordLine("Raft");
  struct Case {
    const char* name;
    std::string input;
    std::optional<std::string> database;
    std::optional<std::string> leftover;
  };
  const std::vector<Case> cases = {
      {"the session saved an activity", "5\nn\nKayak\nBay\nu\nPaddle\n2012\n8\nq\n",
       "1\n" + recordLine("Kayak"), copy},
      {"the session saved nothing", "", copy, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    folder.write(LEFTOVER, copy);

    const RunResult result = runProgram(folder.path(), c.input);
    const std::size_t from = result.err.find("\"mv ");
    ASSERT_NE(from, std::string::npos) << result.err;
    const std::string advised = result.err.substr(from + 1, result.err.find('"', from + 1) - from - 1);
    // NOLINTNEXTLINE(cert-env33-c): the advice is a shell command, run as the user would type it
    ASSERT_EQ(std::system(("cd " + folder.path() + " && " + advised + " 2>/dev/null; true").c_str()), 0)
        << advised;

    EXPECT_EQ(folder.read("database.txt"), c.database);
    EXPECT_EQ(folder.read(LEFTOVER), c.leftover);
  }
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
                advice(LEFTOVER, " in its directory"));
}

}  // namespace
