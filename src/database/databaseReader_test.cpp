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
    EXPECT_EQ(file.error("x", "y").message(),
              "database.txt:2147483650: expected x, found y; database.txt was left as it is: correct line "
              "2147483650");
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
