// End-to-end tests: the built program, run in a fresh folder with a scripted
// session on its standard input.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "process.h"

namespace {

namespace fs = std::filesystem;

const std::string MENU =
    "\n-= Quimbrel =-\n\n"
    "(A)ll - Display all activities\n"
    "(S)pring - Show only spring activities\n"
    "S(u)mmer - Show only summer activities\n"
    "(F)all - Show only fall activities\n"
    "(W)inter - Show only winter activities\n"
    "(N)ew - Add new activity\n"
    "(Q)uit and save changes\n\n";
const std::string SCROLL(100, '\n');

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Expected transcripts write the menu block as {menu} and the 100 newlines
// after a menu choice as {scroll}; everything else is literal.
std::string expandTranscript(std::string text) {
  for (const auto& [marker, replacement] : {std::pair{std::string("{menu}"), MENU}, {"{scroll}", SCROLL}}) {
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
      text.replace(at, marker.size(), replacement);
      at += replacement.size();
    }
  }
  return text;
}

// One folder of tests/sessions: "input" is typed, "database.before" (if any)
// is the database.txt the program starts with; "stdout", "stderr" (empty when
// absent), "status" (0 when absent) and "database.after" (no file when absent)
// are what must come out, byte for byte.
class Session : public testing::TestWithParam<std::string> {};

TEST_P(Session, TranscriptAndDatabaseMatch) {
  const fs::path fixture = fs::path(QUIMBREL_FIXTURES) / GetParam();
  const auto optional = [&fixture](const char* name) -> std::optional<std::string> {
    if (!fs::exists(fixture / name)) {
      return std::nullopt;
    }
    return readFile(fixture / name);
  };
  const TempFolder folder;
  if (const auto before = optional("database.before")) {
    folder.write("database.txt", *before);
  }

  const RunResult result = runProgram(folder.path(), readFile(fixture / "input"));

  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, std::stoi(optional("status").value_or("0")));
  EXPECT_EQ(result.out, expandTranscript(readFile(fixture / "stdout")));
  EXPECT_EQ(result.err, optional("stderr").value_or(""));
  EXPECT_EQ(folder.read("database.txt"), optional("database.after"));
  const auto expectedFiles = optional("database.after") || optional("database.before")
                                 ? std::vector<std::string>{"database.txt"}
                                 : std::vector<std::string>{};
  EXPECT_EQ(files(folder), expectedFiles) << "nothing else is left in the folder";
}

std::vector<std::string> sessionNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(QUIMBREL_FIXTURES)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

INSTANTIATE_TEST_SUITE_P(Quimbrel, Session, testing::ValuesIn(sessionNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

const std::string RECORD = "Kayak|Bay|u|Paddle|2012|8\n";

// The message of a database.txt refused at 'line', which the user is to correct.
std::string refusedAt(int line, const std::string& what) {
  return "quimbrel: database.txt:" + std::to_string(line) + ": " + what +
         "; database.txt was left as it is: correct line " + std::to_string(line);
}

TEST(QuimbrelDatabase, RefusesWhatItCannotFollowAndLeavesTheFileAlone) {
  const std::string longText(228, 'x');
  const std::string tooMuch(101, 'x');
  struct Case {
    const char* name;
    std::string file;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"blank file", "\n \n", refusedAt(1, "expected the number of entries, found only blank lines")},
      {"count not a number", "two\n" + RECORD, refusedAt(1, "expected the number of entries, found \"two\"")},
      {"negative count", "-1\n", refusedAt(1, "expected a number of entries from 0 to 2147483647, found -1")},
      {"count beyond 32 bits", "4294967297\n" + RECORD,
       refusedAt(1, "expected a number of entries from 0 to 2147483647, found one outside that range")},
      {"count line too long", "1" + tooMuch + "\n" + RECORD,
       refusedAt(1, "expected the end of the count line, found more than 100 further characters")},
      {"fewer records", "2\n" + RECORD,
       "quimbrel: database.txt:1: the count says 2 activities, but 1 line follows; database.txt was left as "
       "it is: correct the count on line 1 or the lines after it"},
      {"huge count", "2147483647\n" + RECORD,
       "quimbrel: database.txt:1: the count says 2147483647 activities, but 1 line follows; database.txt was "
       "left as it is: correct the count on line 1 or the lines after it"},
      {"two fields", "1\nKayak|Bay\n", refusedAt(2, "expected 6 fields separated by \"|\", found 2 fields")},
      {"five fields", "1\nKayak|Bay|u|Paddle|2012\n",
       refusedAt(2, "expected 6 fields separated by \"|\", found 5 fields")},
      {"empty record line", "1\n\n", refusedAt(2, "expected 6 fields separated by \"|\", found 1 field")},
      {"line end in a text", "1\nKay\nak|Bay|u|Paddle|2012|8\n",
       refusedAt(2, "expected 6 fields separated by \"|\", found 1 field")},
      {"blank season", "1\nKayak|Bay| \t|Paddle|2012|8\n",
       refusedAt(2, "expected a season code, found a blank field")},
      {"year without digits", "1\nKayak|Bay|u|Paddle|next year|8\n",
       refusedAt(2, "expected a year, found \"next year\"")},
      {"empty month", "1\nKayak|Bay|u|Paddle|2012|\n",
       refusedAt(2, "expected a month, found an empty field")},
      {"year beyond 32 bits", "1\nKayak|Bay|u|Paddle|2147483648|8\n",
       refusedAt(2, "expected a year from -2147483648 to 2147483647, found one outside that range")},
      {"month beyond 32 bits", "1\nKayak|Bay|u|Paddle|2012|-2147483649\n",
       refusedAt(2, "expected a month from -2147483648 to 2147483647, found one outside that range")},
      {"title too long", "1\n" + longText + "|Bay|u|Paddle|2012|8\n",
       refusedAt(2, "expected a title of at most 227 characters, found more")},
      {"description too long", "1\nKayak|Bay|u|" + longText + "|2012|8\n",
       refusedAt(2, "expected a description of at most 227 characters, found more")},
      {"season field too long", "1\nKayak|Bay|u" + tooMuch + "|Paddle|2012|8\n",
       refusedAt(2, "expected at most 100 characters after the season code, found more than 100")},
      {"year field too long", "1\nKayak|Bay|u|Paddle|2012" + tooMuch + "|8\n",
       refusedAt(2, "expected at most 100 characters after the year, found more than 100")},
      {"month line too long", "1\nKayak|Bay|u|Paddle|2012|8" + tooMuch + "\n",
       refusedAt(2,
                 "expected the end of the line after the month, found more than 100 further "
                 "characters")},
      {"line after the last record", "1\n" + RECORD + "\nKayak again\n",
       "quimbrel: database.txt:1: the count says 1 activity, but more lines follow, from line 4 on; "
       "database.txt was left as it is: correct the count on line 1 or the lines from line 4 on"},
      {"control characters quoted", "1\nKayak|Bay|u|Paddle|\x1b[2J|8\n",
       refusedAt(2, R"(expected a year, found "\x1b[2J")")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    folder.write("database.txt", c.file);

    const auto started = std::chrono::steady_clock::now();
    const RunResult result = runProgram(folder.path(), "n\nTitle\n");

    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.message + "\n");
    EXPECT_EQ(result.out.find("Enter"), std::string::npos) << "nothing is asked";
    EXPECT_EQ(result.out.find("-= Quimbrel =-"), std::string::npos) << "no menu";
    EXPECT_EQ(folder.read("database.txt"), c.file) << "the file is left as it was";
    EXPECT_EQ(files(folder), std::vector<std::string>{"database.txt"});
  }
}

TEST(QuimbrelDatabase, UnreadableDatabaseIsReportedNotReplaced) {
  const TempFolder folder;
  fs::create_directory(folder.file("database.txt"));

  const RunResult result = runProgram(folder.path(), "q\n");

  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "quimbrel: database.txt: cannot read: Is a directory\n");
  EXPECT_TRUE(fs::is_directory(folder.file("database.txt")));
  EXPECT_EQ(files(folder), std::vector<std::string>{"database.txt"});
}

// Every prefix of a session ends at once, however it is cut: at the capacity
// question with no database created, anywhere else with the activities that
// were complete saved.
TEST(QuimbrelEndOfInput, EveryPrefixOfASessionEnds) {
  const std::string session =
      "2\nn\nKayak\nBay\n\nx\nu\nPaddle\nabc\n2012\n8\na\nn\nSki\nAsh\nw\nSlopes\n2013\n1\nq\n";
  const std::string first = "Kayak|Bay|u|Paddle|2012|8\n";
  const std::string second = "Ski|Ash|w|Slopes|2013|1\n";
  const std::string firstSaved = "1\n" + first;
  const std::string bothSaved = "2\n" + first + second;
  // Input lengths at which each answer is complete: a number or a letter is
  // taken at the end of the input as well as at a line end.
  const std::size_t capacityGiven = session.find('\n');
  const std::size_t firstStarted = session.find("\nn\n") + 2;
  const std::size_t firstAdded = session.find("\n8\n") + 2;
  const std::size_t secondStarted = session.find("\nn\nSki") + 2;
  const std::size_t secondAdded = session.find("\n1\nq") + 2;

  for (std::size_t length = 0; length <= session.size(); ++length) {
    const std::string input = session.substr(0, length);
    SCOPED_TRACE("input: \"" + input + "\"");
    const TempFolder folder;

    const RunResult result = runProgram(folder.path(), input, RunOptions{std::nullopt, 5});

    ASSERT_FALSE(result.timedOut);
    if (length < capacityGiven) {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err,
                "quimbrel: database.txt: not created: the input ended before the number of entries was "
                "given\n");
      EXPECT_EQ(folder.read("database.txt"), std::nullopt);
      continue;
    }
    EXPECT_EQ(result.status, 0);
    const bool inFirst = length >= firstStarted && length < firstAdded;
    const bool inSecond = length >= secondStarted && length < secondAdded;
    EXPECT_EQ(result.err, inFirst || inSecond
                              ? "quimbrel: the input ended during a new activity, which was not added\n"
                              : "");
    std::string expected = "0\n";
    if (length >= secondAdded) {
      expected = bothSaved;
    } else if (length >= firstAdded) {
      expected = firstSaved;
    }
    EXPECT_EQ(folder.read("database.txt"), expected);
  }
}

// A database of 'count' records whose bytes change when it is saved again
// (its line ends carry a carriage return), so that old and new are told apart.
std::string largeDatabase(int count) {
  std::string text = std::to_string(count) + "\r\n";
  for (int i = 0; i < count; ++i) {
    text += "Walk number ";
    text += std::to_string(i);
    text += "|The old mill by the river|s|A long walk along the water and back through the woods|2012|";
    text += std::to_string(i % 12 + 1);
    text += "\r\n";
  }
  return text;
}

std::string withoutCarriageReturns(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

// The file, in a form that a save rewrites, is kept whole when the rewrite
// fails; the session added nothing, so nothing is lost and the status is 0.
TEST(QuimbrelSave, FailedSaveKeepsTheOldFileWhole) {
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
TEST(QuimbrelSave, BrowsingWhereTheFolderCannotBeWrittenQuitsAtOnce) {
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

TEST(QuimbrelSave, OutputThatCannotBeWrittenStillSavesAndFails) {
  const TempFolder folder;

  RunOptions options;
  options.outputClosed = true;
  const RunResult result = runProgram(folder.path(), "1\nn\nKayak\nBay\nu\nPaddle\n2012\n8\nq\n", options);

  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "quimbrel: standard output: Broken pipe\n");
  EXPECT_EQ(folder.read("database.txt"), "1\n" + RECORD);
}

TEST(QuimbrelSave, KilledAtAnyMomentLeavesOldOrNewWhole) {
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

// A stop signal sent at any moment of a session that saves takes effect
// only once the save is done or before it begins: the file is old or new,
// whole, and nothing else is left. SIGINT ends the program by that signal,
// SIGTERM as the end of the input does.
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

TEST(QuimbrelSave, SignalsWaitForTheSave) {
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

TEST(QuimbrelSave, KeepsPermissionBitsAndLinks) {
  const TempFolder folder;
  fs::create_directory(folder.file("data"));
  folder.write("data/real.txt", "1\n" + RECORD);
  ASSERT_EQ(::chmod(folder.file("data/real.txt").c_str(), 0600), 0);
  fs::create_symlink("data/real.txt", folder.file("database.txt"));

  const RunResult result = runProgram(folder.path(), "q\n");

  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(fs::is_symlink(folder.file("database.txt")));
  EXPECT_EQ(fs::read_symlink(folder.file("database.txt")), "data/real.txt");
  EXPECT_EQ(folder.read("data/real.txt"), "1\n" + RECORD);
  struct stat status {};
  ASSERT_EQ(::stat(folder.file("data/real.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600U);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.file("data")), fs::directory_iterator()), 1)
      << "no temporary file is left beside the target";
}

TEST(QuimbrelSave, NewDatabaseGetsTheUmaskMode) {
  const TempFolder folder;
  const mode_t old = ::umask(027);
  const RunResult result = runProgram(folder.path(), "0\nq\n");
  ::umask(old);

  EXPECT_EQ(result.status, 0);
  struct stat status {};
  ASSERT_EQ(::stat(folder.file("database.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640U);
}

// Started without a standard descriptor ("<&-", ">&-", "2>&-"), the program
// works as with /dev/null there: no file it opens takes the number, so
// neither the dialogue nor a message goes into the saved file, and the
// descriptor's absence is no failure. The database in carriage-return form is
// rewritten, ahead of the save while the session lists.
TEST(QuimbrelClosedDescriptors, WorkAsOnDevNull) {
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
