// The reading of database.txt's lines and fields, and the messages that name
// a line.
#include "database/databaseReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/reader.h"
#include "base/writer.h"

namespace {

std::string repeat(char c, std::size_t count) { return std::string(count, c); }

// Blanks before the season code and the numbers are skipped, and the rest of
// a number's field thrown away; a message names the line where the reading
// stopped.
TEST(DatabaseReaderFields, ReadsOneLineFieldByField) {
  Reader in("T|L| s|D| \t2012xyz|9 rest of line\nnext");
  DatabaseReader file(in, "f");
  RecordFields fields;
  ASSERT_TRUE(file.readRecord(fields).isOk());
  EXPECT_EQ(fields.title.view(), "T");
  EXPECT_EQ(fields.location.view(), "L");
  EXPECT_EQ(fields.season, 's');
  EXPECT_EQ(fields.description.view(), "D");
  EXPECT_EQ(fields.year, 2012);
  EXPECT_EQ(fields.month, 9);
  // The line end went with the month; the next line is left whole.
  EXPECT_EQ(in.peek(), 'n');
  EXPECT_EQ(file.readRecord(fields).message(),
            "f:2: expected 6 fields separated by \"|\", found 1 field; f was left as it is: correct line 2");
}

// A file can have more lines than an int counts: messages name them all the
// same, whether the lines come whole or a byte at a time.
TEST(DatabaseReaderFields, CountsLinesBeyond32Bits) {
  const std::string text = "\n1\nT|L|s|D|1|2\nT| L\n";
  for (const std::size_t block : {SIZE_MAX, std::size_t{1}}) {
    SCOPED_TRACE(block == 1 ? "byte by byte" : "whole lines");
    Reader in(text, block);
    DatabaseReader file(in, "database.txt", INT32_MAX);
    std::int32_t count = 0;
    ASSERT_TRUE(file.readCount(count).isOk());
    RecordFields fields;
    ASSERT_TRUE(file.readRecord(fields).isOk());
    EXPECT_EQ(fields.description.view(), "D");
    EXPECT_EQ(file.readRecord(fields).message(),
              "database.txt:2147483650: expected 6 fields separated by \"|\", found 2 fields; database.txt "
              "was left as it is: correct line 2147483650");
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
