// End-to-end tests of a database.txt the program cannot follow: it says where
// and why in one line, asks nothing, and leaves the file as it was.

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "process.h"

namespace {

// The message of a database.txt refused at 'line', which the user is to correct.
std::string refusedAt(int line, const std::string& what) {
  return "quimbrel: database.txt:" + std::to_string(line) + ": " + what +
         "; database.txt was left as it is: correct line " + std::to_string(line);
}

// The message of a blank line at 'line' where a record was due.
std::string blankLineAt(int line) {
  // A blank line has its own ending, since the remedy is to remove the line rather than correct
  // it.
  return "quimbrel: database.txt:" + std::to_string(line) +
         ": a blank line between records; database.txt was left as it is: remove line " +
         std::to_string(line);
}

namespace fs = std::filesystem;

// One well-formed record of six fields, with its line end, so a case can put a count line before
// it and further lines straight after it.
const std::string RECORD = "Kayak|Bay|u|Paddle|2012|8\n";

TEST(QuimbrelRefusedDatabase, SaysWhereAndWhyAndLeavesTheFileAlone) {
  // One character over the 227 that a title or description may have, so the refusal is tested
  // right at the limit.
  const std::string longText(228, 'x');
  // One over the 100 further characters allowed after a value. The cases append it to a valid
  // value: "1" plus these 101 gives a count line of 102 characters, of which the first is the
  // count.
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
      {"empty record line", "1\n\n", blankLineAt(2)},
      {"blank line between records", "2\n" + RECORD + " \t\r\n" + RECORD, blankLineAt(3)},
      {"blank line before the first record", "1\n\n" + RECORD, blankLineAt(2)},
      {"part of a byte-order mark",
       "\xef\xbb"
       "1\n" +
           RECORD,
       refusedAt(1, R"(expected the number of entries, found "\xef\xbb1")")},
      {"byte-order mark after blank lines",
       "\n\xef\xbb\xbf"
       "1\n" +
           RECORD,
       refusedAt(2, R"(expected the number of entries, found "\xef\xbb\xbf1")")},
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
    // The expectations below are shared by the whole table, so a failure needs the case's name to
    // be traced back.
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    folder.write("database.txt", c.file);

    const auto started = std::chrono::steady_clock::now();
    // Input is supplied although none should be used: a program that wrongly went on would have
    // answers to read, and its menu or prompts would show up in the output checked below.
    const RunResult result = runProgram(folder.path(), "n\nTitle\n");

    // The time includes starting the program. It guards above all the "huge count" case, where
    // work in proportion to the count of 2147483647 instead of the one line present would show.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(result.status, 1);
    // Compares the whole error output, so a second message or a missing line end fails too.
    EXPECT_EQ(result.err, c.message + "\n");
    EXPECT_EQ(result.out.find("Enter"), std::string::npos) << "nothing is asked";
    EXPECT_EQ(result.out.find("-= Quimbrel =-"), std::string::npos) << "no menu";
    EXPECT_EQ(folder.read("database.txt"), c.file) << "the file is left as it was";
    // A temporary file left beside the database would show up here.
    EXPECT_EQ(files(folder), std::vector<std::string>{"database.txt"});
  }
}

TEST(QuimbrelRefusedDatabase, UnreadableFileIsReportedNotReplaced) {
  const TempFolder folder;
  // A directory under the file's name makes reading fail even for root, whom permission bits would
  // not stop.
  fs::create_directory(folder.file("database.txt"));

  const RunResult result = runProgram(folder.path(), "q\n");

  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "quimbrel: database.txt: cannot read: Is a directory\n");
  EXPECT_TRUE(fs::is_directory(folder.file("database.txt")));
  EXPECT_EQ(files(folder), std::vector<std::string>{"database.txt"});
}

// Files of 20 GiB that take no room: the count line says they hold many
// records, the next line is no record or a field that runs on into the hole.
// Only the first bytes may be read, and nothing set aside by the size.
TEST(QuimbrelRefusedDatabase, SparseHugeFileIsRefusedAtItsFirstBadLine) {
  // Here the message includes its line end, unlike in the table of the first test.
  struct Case {
    const char* name;
    std::string start;
    std::string message;
  };
  for (const Case& test :
       {Case{
            "no record", "2147483647\nx\n",
            "quimbrel: database.txt:2: expected 6 fields separated by \"|\", found 1 field; database.txt was "
            "left as it is: correct line 2\n"},
        Case{"a title into the hole", "5\n",
             "quimbrel: database.txt:2: expected a title of at most 227 characters, found more; database.txt "
             "was left as it is: correct line 2\n"}}) {
    SCOPED_TRACE(test.name);
    const TempFolder folder;
    folder.write("database.txt", test.start);
    // 20 times 2^30 is 21474836480, too large for a 32-bit int, so the shift is done in off_t.
    constexpr off_t size = off_t{20} << 30;
    // Extends the file without writing data. A skip here leaves the whole test, not just this
    // case.
    if (::truncate(folder.file("database.txt").c_str(), size) != 0) {
      GTEST_SKIP() << "the temporary folder's file system takes no sparse file of 20 GiB";
    }

    RunOptions options;
    options.timeoutSeconds = 10;
    const RunResult result = runProgram(folder.path(), "q\n", options);

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, test.message);
    struct stat status {};
    ASSERT_EQ(::stat(folder.file("database.txt").c_str(), &status), 0);
    // The size is compared instead of the contents, which would mean reading 20 GiB.
    EXPECT_EQ(status.st_size, size);
    // Must stay longer than every start, as the byte after the start is checked too: the longest
    // has 13 bytes, so index 13 is the highest used.
    std::array<char, 16> head{};
    std::ifstream(folder.file("database.txt"), std::ios::binary).read(head.data(), head.size());
    EXPECT_EQ(std::string(head.data(), test.start.size()), test.start);
    // The hole still begins right after the start, so nothing was written there.
    EXPECT_EQ(head[test.start.size()], '\0');
    EXPECT_EQ(files(folder), std::vector<std::string>{"database.txt"});
  }
}

}  // namespace
