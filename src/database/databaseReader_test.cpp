// database.txt as the catalogue reads it: what is tolerated, and what is refused
// with which message.
#include "database/databaseReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "activities/adventureType.h"
#include "base/reader.h"
#include "base/writer.h"

namespace {

// Where the records of these tests keep their lines.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): a resource is used by changing it
std::pmr::monotonic_buffer_resource memory;

std::string repeat(char c, std::size_t count) { return std::string(count, c); }

// The message of a file refused at 'line', which the user is to correct.
std::string refusedAt(std::int64_t line, const std::string& what) {
  return "database.txt:" + std::to_string(line) + ": " + what +
         "; database.txt was left as it is: correct line " + std::to_string(line);
}

struct Loaded {
  Status status;
  std::string saved;  // the catalogue written back, when it loaded
  std::int32_t maxEntries;
};

// Loads 'text' handed out 'block' bytes at a time. Whole, plain lines are
// taken in one go; one byte at a time, every line is read field by field. Both
// ways must agree.
Loaded loadText(std::string_view text, std::size_t block = SIZE_MAX) {
  adventureType catalogue;
  Reader file(text, block);
  Writer out;
  Status status = catalogue.loadFile(file, out, "database.txt");
  Writer saved;
  catalogue.saveFile(saved);
  return {std::move(status), saved.text(), catalogue.maxEntries()};
}

TEST(DatabaseLoad, ToleratesWhatItAlwaysHas) {
  struct Case {
    const char* name;
    std::string text;
    std::string saved;  // the records as the catalogue writes them back
  };
  const std::string x127 = repeat('x', 127);
  const std::vector<Case> cases = {
      {"plain", "1\nT|L|s|D|2012|8\n", "1\nT|L|s|D|2012|8\n"},
      {"blanks before the season", "1\nT|L| \t u|D|2012|8\n", "1\nT|L|u|D|2012|8\n"},
      {"blanks before the numbers", "1\nT|L|s|D| \t2012|  8\n", "1\nT|L|s|D|2012|8\n"},
      {"characters after the year", "1\nT|L|s|D|2012abc|8\n", "1\nT|L|s|D|2012|8\n"},
      {"word as season", "1\nT|L|summer|D|2012|8\n", "1\nT|L|s|D|2012|8\n"},
      {"carriage return after the month", "1\nT|L|s|D|2012|8\r\n", "1\nT|L|s|D|2012|8\n"},
      {"more fields after the month", "1\nT|L|s|D|2012|8|extra|x\n", "1\nT|L|s|D|2012|8\n"},
      {"100 characters after the year", "1\nT|L|s|D|2012" + repeat('y', 100) + "|8\n", "1\nT|L|s|D|2012|8\n"},
      {"100 characters after the month", "1\nT|L|s|D|2012|8" + repeat('m', 100) + "\n",
       "1\nT|L|s|D|2012|8\n"},
      {"100 characters after the season", "1\nT|L|s" + repeat('c', 100) + "|D|2012|8\n",
       "1\nT|L|s|D|2012|8\n"},
      {"128 character title", "1\n" + x127 + "y|L|s|D|1|2\n", "1\n" + x127 + "|L|s|D|1|2\n"},
      {"227 character description", "1\nT|L|s|" + x127 + repeat('y', 100) + "|1|2\n",
       "1\nT|L|s|" + x127 + "|1|2\n"},
      {"long title cut before a split character", "1\n" + repeat('x', 126) + "\xc3\xa9zz|L|s|D|1|2\n",
       "1\n" + repeat('x', 126) + "|L|s|D|1|2\n"},
      // Not cut, so kept as it is, however it ends.
      {"127 byte title ending in a lead byte", "1\n" + repeat('x', 126) + "\xc3|L|s|D|1|2\n",
       "1\n" + repeat('x', 126) + "\xc3|L|s|D|1|2\n"},
      {"empty texts", "1\n||w||1|2\n", "1\n||w||1|2\n"},
      {"blank texts kept", "1\n  | \t|w| x |1|2\n", "1\n  | \t|w| x |1|2\n"},
      {"unknown season", "1\nT|L|X|D|1|2\n", "1\nT|L|X|D|1|2\n"},
      {"signs", "1\nT|L|s|D|+2012|-8\n", "1\nT|L|s|D|2012|-8\n"},
      {"leading zeros", "1\nT|L|s|D|0012|-08\n", "1\nT|L|s|D|12|-8\n"},
      {"negative zeros", "1\nT|L|s|D|-0|-00\n", "1\nT|L|s|D|0|0\n"},
      {"zero byte in a text", std::string("1\nT\0t|L|s|D|1|2\n", 16), std::string("1\nT\0t|L|s|D|1|2\n", 16)},
      {"extreme numbers", "1\nT|L|s|D|-2147483648|2147483647\n", "1\nT|L|s|D|-2147483648|2147483647\n"},
      {"words after the count", "2 entries\nA|a|s|x|1|1\nB|b|u|y|2|2\n", "2\nA|a|s|x|1|1\nB|b|u|y|2|2\n"},
      {"100 characters after the count", "1" + repeat('c', 100) + "\nT|L|s|D|1|2\n", "1\nT|L|s|D|1|2\n"},
      {"blank lines before the count", "\n \n1\nT|L|s|D|1|2\n", "1\nT|L|s|D|1|2\n"},
      {"last line without line end", "1\nT|L|s|D|1|2", "1\nT|L|s|D|1|2\n"},
      {"count without line end", "0", "0\n"},
      {"blank lines after the last record", "1\nT|L|s|D|1|2\n\n  \n\t\r\n", "1\nT|L|s|D|1|2\n"},
      {"empty catalogue", "0\n", "0\n"},
  };
  for (const Case& c : cases) {
    for (const std::size_t block : {SIZE_MAX, std::size_t{1}}) {
      SCOPED_TRACE(std::string(c.name) + (block == 1 ? ", byte by byte" : ""));
      const Loaded loaded = loadText(c.text, block);
      ASSERT_TRUE(loaded.status.isOk()) << loaded.status.message();
      EXPECT_EQ(loaded.saved, c.saved);
    }
  }
}

TEST(DatabaseLoad, RefusesWithLineAndReason) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const std::string rec = "T|L|s|D|1|2\n";
  const std::vector<Case> cases = {
      // The count line.
      {"empty file", "", refusedAt(1, "expected the number of entries, found the end of the file")},
      {"only blank lines", "\n\n", refusedAt(1, "expected the number of entries, found only blank lines")},
      {"one blank line without its end", " \t",
       refusedAt(1, "expected the number of entries, found only blank lines")},
      {"no number", "abc\n", refusedAt(1, "expected the number of entries, found \"abc\"")},
      {"no number after blank lines", "\n\nx|y\n",
       refusedAt(3, "expected the number of entries, found \"x|y\"")},
      {"negative count", "-1\n", refusedAt(1, "expected a number of entries from 0 to 2147483647, found -1")},
      {"count too large", "2147483648\n" + rec,
       refusedAt(1, "expected a number of entries from 0 to 2147483647, found one outside that range")},
      {"101 characters after the count", "1" + repeat('c', 101) + "\n" + rec,
       refusedAt(1, "expected the end of the count line, found more than 100 further characters")},
      // Too few records: named at the count line, which exists.
      {"no record", "1\n",
       "database.txt:1: the count says 1 activity, but no line follows; database.txt was left as it is: "
       "correct the count on line 1 or the lines after it"},
      {"one of two", "2\n" + rec,
       "database.txt:1: the count says 2 activities, but 1 line follows; database.txt was left as it is: "
       "correct the count on line 1 or the lines after it"},
      {"one of two, no line end", "2\nT|L|s|D|1|2",
       "database.txt:1: the count says 2 activities, but 1 line follows; database.txt was left as it is: "
       "correct the count on line 1 or the lines after it"},
      {"three of four, tolerant lines, no line end",
       "4 entries\r\n  a | b |  summer|c  |  9468abc|  6\r\nd|e|w|f|-5|13\n" + repeat('T', 130) +
           "|L|\tf|D|2020|10",
       "database.txt:1: the count says 4 activities, but 3 lines follow; database.txt was left as it is: "
       "correct the count on line 1 or the lines after it"},
      {"count after blank lines", "\n \n2\n" + rec,
       "database.txt:3: the count says 2 activities, but 1 line follows; database.txt was left as it is: "
       "correct the count on line 3 or the lines after it"},
      {"blank line for a record", "2\n" + rec + "\n",
       refusedAt(3, "expected 6 fields separated by \"|\", found 1 field")},
      // Missing fields; the line number counts the lines before.
      {"one field", "1\nT\n", refusedAt(2, "expected 6 fields separated by \"|\", found 1 field")},
      {"two fields", "1\nT|L\n", refusedAt(2, "expected 6 fields separated by \"|\", found 2 fields")},
      {"three fields", "1\nT|L|s\n", refusedAt(2, "expected 6 fields separated by \"|\", found 3 fields")},
      {"three fields, empty season", "1\nT|L|\n",
       refusedAt(2, "expected 6 fields separated by \"|\", found 3 fields")},
      {"four fields", "1\nT|L|s|D\n", refusedAt(2, "expected 6 fields separated by \"|\", found 4 fields")},
      {"five fields", "1\nT|L|s|D|1\n", refusedAt(2, "expected 6 fields separated by \"|\", found 5 fields")},
      {"five fields, empty year", "1\nT|L|s|D|\n",
       refusedAt(2, "expected 6 fields separated by \"|\", found 5 fields")},
      {"second record short", "2\n" + rec + "T|L|s|D|1\n",
       refusedAt(3, "expected 6 fields separated by \"|\", found 5 fields")},
      {"after blank lines before the count", "\n\n1\nT|L\n",
       refusedAt(4, "expected 6 fields separated by \"|\", found 2 fields")},
      // The season.
      {"empty season", "1\nT|L||D|1|2\n", refusedAt(2, "expected a season code, found an empty field")},
      {"blank season", "1\nT|L| \t |D|1|2\n", refusedAt(2, "expected a season code, found a blank field")},
      // Plain but for the season: the whole-line read must refuse it too.
      {"one blank as season", "1\nKayak|Bay| |Paddle|2012|8\n",
       refusedAt(2, "expected a season code, found a blank field")},
      {"101 characters after the season", "1\nT|L|s" + repeat('c', 101) + "|D|1|2\n",
       refusedAt(2, "expected at most 100 characters after the season code, found more than 100")},
      // The numbers.
      {"year without digits", "1\nT|L|s|D|abc|2\n", refusedAt(2, "expected a year, found \"abc\"")},
      {"sign without digits", "1\nT|L|s|D|-x|2\n", refusedAt(2, "expected a year, found \"-x\"")},
      {"lone sign as month", "1\nT|L|s|D|1|+\n", refusedAt(2, "expected a month, found \"+\"")},
      {"record as count line", "||x||0|0\n",
       refusedAt(1, "expected the number of entries, found \"||x||0|0\"")},
      {"empty year", "1\nT|L|s|D||2\n", refusedAt(2, "expected a year, found an empty field")},
      {"month without digits", "1\nT|L|s|D|1|x\n", refusedAt(2, "expected a month, found \"x\"")},
      {"empty month", "1\nT|L|s|D|1|\n", refusedAt(2, "expected a month, found an empty field")},
      {"month at the end of the file", "1\nT|L|s|D|1|",
       refusedAt(2, "expected a month, found the end of the file")},
      {"year too large", "1\nT|L|s|D|2147483648|2\n",
       refusedAt(2, "expected a year from -2147483648 to 2147483647, found one outside that range")},
      {"month too small", "1\nT|L|s|D|1|-2147483649\n",
       refusedAt(2, "expected a month from -2147483648 to 2147483647, found one outside that range")},
      {"101 characters after the year", "1\nT|L|s|D|1" + repeat('y', 101) + "|2\n",
       refusedAt(2, "expected at most 100 characters after the year, found more than 100")},
      {"101 characters after the month", "1\nT|L|s|D|1|2" + repeat('m', 101) + "\n",
       refusedAt(2,
                 "expected the end of the line after the month, found more than 100 further "
                 "characters")},
      {"unprintable bytes quoted", "1\nT|L|s|D|\"\\\x01\xff|2\n",
       refusedAt(2, R"(expected a year, found "\x22\x5c\x01\xff")")},
      {"long text quoted in part", "1\nT|L|s|D|" + repeat('z', 50) + "|2\n",
       refusedAt(2, "expected a year, found \"" + repeat('z', 40) + "...\"")},
      // Texts longer than the buffer and the discard together.
      {"228 character title", "1\n" + repeat('t', 228) + "|L|s|D|1|2\n",
       refusedAt(2, "expected a title of at most 227 characters, found more")},
      {"300 character location", "1\nT|" + repeat('l', 300) + "|s|D|1|2\n",
       refusedAt(2, "expected a location of at most 227 characters, found more")},
      {"228 character description", "1\nT|L|s|" + repeat('d', 228) + "|1|2\n",
       refusedAt(2, "expected a description of at most 227 characters, found more")},
      // Text after the last record.
      {"extra record", "1\n" + rec + rec,
       "database.txt:1: the count says 1 activity, but more lines follow, from line 3 on; database.txt was "
       "left as it is: correct the count on line 1 or the lines from line 3 on"},
      {"text after blank lines", "2\n" + rec + rec + "\n \nmore\n",
       "database.txt:1: the count says 2 activities, but more lines follow, from line 6 on; database.txt was "
       "left as it is: correct the count on line 1 or the lines from line 6 on"},
  };
  for (const Case& c : cases) {
    for (const std::size_t block : {SIZE_MAX, std::size_t{1}}) {
      SCOPED_TRACE(std::string(c.name) + (block == 1 ? ", byte by byte" : ""));
      const Loaded loaded = loadText(c.text, block);
      EXPECT_FALSE(loaded.status.isOk());
      EXPECT_EQ(loaded.status.message(), c.message);
      EXPECT_EQ(loaded.maxEntries, 0);
    }
  }
}

TEST(DatabaseLoad, HugeCountOverOneRecordIsRefusedAtOnce) {
  // Room for 2147483647 records would be tens of gigabytes: the count alone
  // must not decide how much is set aside.
  const auto start = std::chrono::steady_clock::now();
  const Loaded loaded = loadText("2147483647\nT|L|s|D|1|2\n");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(loaded.status.message(),
            "database.txt:1: the count says 2147483647 activities, but 1 line follows; database.txt was left "
            "as it is: correct the count on line 1 or the lines after it");
  EXPECT_LT(took, std::chrono::seconds(2));
}

TEST(DatabaseReaderFields, ReadsOneLineFieldByField) {
  Reader in(" \t2012xyz|9 rest of line\nnext");
  DatabaseReader file(in, "f");
  std::int32_t year = 0;
  std::int32_t month = 0;
  ASSERT_TRUE(file.readNumber(5, "year", year).isOk());
  ASSERT_TRUE(file.readNumber(6, "month", month).isOk());
  EXPECT_EQ(year, 2012);
  EXPECT_EQ(month, 9);
  // The line end went with the month; the next line is left whole.
  EXPECT_EQ(in.get(), 'n');
  EXPECT_EQ(file.error("x", "y").message(), "f:2: expected x, found y; f was left as it is: correct line 2");
}

// A file can have more lines than an int counts: messages name them all the
// same, whether the lines were read whole, field by field or as blanks.
TEST(DatabaseReaderFields, CountsLinesBeyond32Bits) {
  const std::string text = "\n1\nT|L|s|D|1|2\nT| L\n";
  for (const std::size_t block : {SIZE_MAX, std::size_t{1}}) {
    SCOPED_TRACE(block == 1 ? "byte by byte" : "whole lines");
    Reader in(text, block);
    DatabaseReader file(in, "database.txt", INT32_MAX);
    std::int32_t count = 0;
    ASSERT_TRUE(file.readCount(count).isOk());
    activityType record;
    ASSERT_TRUE(record.loadFileEntry(file, memory).isOk());
    EXPECT_EQ(record.loadFileEntry(file, memory).message(),
              refusedAt(2147483650, "expected 6 fields separated by \"|\", found 2 fields"));
  }
}

TEST(DatabaseReaderFields, TextKeepsTheFirst127Characters) {
  const std::string field = repeat('a', 100) + repeat('b', 27) + repeat('c', 100);
  const std::string line = field + "|rest";
  Reader in(line);
  DatabaseReader file(in, "f");
  TextField text;
  ASSERT_TRUE(file.readText(1, "title", text).isOk());
  EXPECT_EQ(text.view(), field.substr(0, 127));
  EXPECT_EQ(in.get(), 'r');
}

}  // namespace
