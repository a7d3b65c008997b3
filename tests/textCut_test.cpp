// A text cut at 127 bytes, typed or loaded, keeps its UTF-8 characters whole;
// what the read takes from the input is the same as without the trim.
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/reader.h"
#include "database/databaseReader.h"
#include "terminal/answers.h"
#include "unread.h"

namespace {

const std::string TWO = "\xc3\xa9";           // U+00E9
const std::string THREE = "\xe2\x82\xac";     // U+20AC
const std::string FOUR = "\xf0\x9f\x98\x80";  // U+1F600

// 'character' starting at byte 'at' (counted from 1) of a text of 'a's, with
// more text after it.
std::string at(std::size_t at, const std::string& character) {
  return std::string(at - 1, 'a') + character + "zz";
}

struct Case {
  const char* name;
  std::string text;
  std::size_t kept;  // bytes of 'text' that stay
};

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"2 bytes at 126, whole", at(126, TWO), 127},
      {"2 bytes at 127, split", at(127, TWO), 126},
      {"3 bytes at 125, whole", at(125, THREE), 127},
      {"3 bytes at 126, split", at(126, THREE), 125},
      {"3 bytes at 127, split", at(127, THREE), 126},
      {"4 bytes at 124, whole", at(124, FOUR), 127},
      {"4 bytes at 125, split", at(125, FOUR), 124},
      {"4 bytes at 126, split", at(126, FOUR), 125},
      {"4 bytes at 127, split", at(127, FOUR), 126},
      {"ends split, nothing cut", std::string(126, 'a') + TWO.substr(0, 1), 127},
      {"split only by the input itself", std::string(126, 'a') + TWO.substr(0, 1) + "zz", 127},
      // A stray continuation byte cut off after a whole character.
      {"2 bytes at 126, whole, then a stray byte", std::string(125, 'a') + TWO + "\xa9", 127},
      {"4 bytes at 124, whole, then a stray byte", std::string(123, 'a') + FOUR + "\xa9", 127},
      // Not UTF-8: kept as it comes.
      {"Latin-1", std::string(124, 'a') + "\xe9t\xe9\xe9\xe9", 127},
      {"continuation bytes alone", std::string(125, 'a') + "\xa9\xa9\xa9\xa9", 127},
      {"never a lead", std::string(126, 'a') + "\xc0\x80", 127},
      {"too long for its lead", std::string(126, 'a') + "\xe0\x80\x80", 127},
      {"surrogate", std::string(125, 'a') + "\xed\xa0\x80", 127},
      {"beyond U+10FFFF", std::string(125, 'a') + "\xf4\x90\x80\x80", 127},
  };
  return table;
}

TEST(TextCut, TypedTextKeepsWholeCharacters) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string input = c.text + "\nnext\n";
    Reader in(input);
    EXPECT_EQ(readTextAnswer(in), c.text.substr(0, c.kept));
    EXPECT_EQ(unread(in), "next\n");
  }
}

TEST(TextCut, LoadedTextKeepsWholeCharacters) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string line = c.text + "|next";
    Reader in(line);
    DatabaseReader file(in, "database.txt");
    TextField text;
    ASSERT_TRUE(file.readText(1, "title", text).isOk());
    EXPECT_EQ(text.view(), c.text.substr(0, c.kept));
    EXPECT_EQ(unread(in), "next");
  }
}

}  // namespace
