/*
 * Feeds fixed strings to the functions that read answers and compares the results exactly. Three
 * tests call the readers of a text, a letter and a number directly; the two after them call the
 * functions that print a prompt and ask again after a refusal, with a Writer in memory recording
 * the dialogue. Each test is a table run by a loop that makes a new Reader per case, so nothing
 * left over from one case reaches the next. Four of the five also compare what stays unread, which
 * catches an answer that takes too much input as well as one that takes too little.
 */
#include "console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reader.h"
#include "unread.h"
#include "writer.h"

namespace {

// The parentheses matter: in braces, the two arguments would be taken as a list of characters.
std::string repeat(char c, std::size_t count) { return std::string(count, c); }

// Compared as part of the whole output, line end included, so a change of wording in the program
// has to be made here too.
const std::string PIPE_REFUSED = "The character \"|\" cannot be used.\n";

// Only the lower bound varies; the upper one is the largest 32-bit signed number. For 1 the line
// reads "from 1 to 2147483647".
std::string numberWanted(std::int32_t minimum) {
  return "Please enter a whole number from " + std::to_string(minimum) + " to 2147483647.\n";
}

TEST(ConsoleTextAnswer, TakesTheLineAndLeavesTheRest) {
  struct Case {
    const char* name;
    std::string input;
    // No value means that the input ended before any byte came; an empty line is an answer, the
    // empty text.
    std::optional<std::string> text;
    std::string rest;
  };
  // The longest text that is kept: INPUT_MAX - 1, with INPUT_MAX at 128.
  const std::string x127 = repeat('x', 127);
  const std::vector<Case> cases = {
      {"word", "abc\nnext\n", "abc", "next\n"},
      {"blanks kept", "  a b \t\nnext", "  a b \t", "next"},
      {"carriage return kept", "abc\r\nnext", "abc\r", "next"},
      {"empty line", "\nnext\n", "", "next\n"},
      {"input ends without line end", "abc", "abc", ""},
      {"input ended", "", std::nullopt, ""},
      {"127 characters", x127 + "\nnext", x127, "next"},
      {"128 characters", x127 + "y\nnext", x127, "next"},
      // 127 kept, 100 discarded, then the line end goes too.
      {"227 characters", x127 + repeat('y', 100) + "\nnext", x127, "next"},
      // The 101st extra character and the line end stay for the next read.
      {"228 characters", x127 + repeat('y', 100) + "z\nnext", x127, "z\nnext"},
      {"227 characters then end", x127 + repeat('y', 100), x127, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader in(c.input);
    EXPECT_EQ(readTextAnswer(in), c.text);
    EXPECT_EQ(unread(in), c.rest);
  }
}

// Leading white space, line ends included, is skipped before the letter is taken. The rest of its
// line is then discarded, up to 100 bytes: "Summer" gives 's', and "ummer" goes with the line end.
TEST(ConsoleLetterAnswer, TakesOneByteAndLeavesTheRest) {
  struct Case {
    const char* name;
    std::string input;
    std::optional<char> letter;
    std::string rest;
  };
  // The letter is one byte, not one character: of the two bytes c3 a9 the first is the answer, and
  // the second is discarded with the line.
  const std::vector<Case> cases = {
      {"letter", "a\nnext", 'a', "next"},
      {"upper case folded", "Q\n", 'q', ""},
      {"first of a word", "Summer\nnext", 's', "next"},
      {"white space skipped", " \t\n\v\f\r\n\nw\nnext", 'w', "next"},
      {"digit unchanged", "7\n", '7', ""},
      {"punctuation unchanged", "[\n", '[', ""},
      {"byte above 127 unchanged", "\xc3\xa9\n", '\xc3', ""},
      {"no line end", "n", 'n', ""},
      {"100 further bytes", "a" + repeat('b', 100) + "\nnext", 'a', "next"},
      {"101 further bytes", "a" + repeat('b', 100) + "c\nnext", 'a', "c\nnext"},
      {"input ended", "", std::nullopt, ""},
      {"only white space", "  \n\t\n", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader in(c.input);
    EXPECT_EQ(readLetterAnswer(in), c.letter);
    EXPECT_EQ(unread(in), c.rest);
  }
}

// A digit must follow the sign at once, so "- 5" has no digits. A refused line is used up like an
// accepted one, which lets the caller simply ask again.
TEST(ConsoleNumberAnswer, ReadsSignAndDigitsAndLeavesTheRest) {
  using Kind = NumberAnswer::Kind;
  struct Case {
    const char* name;
    std::string input;
    Kind kind;
    std::int32_t value;  // Checked for numbers only.
    std::string rest;
  };
  const std::vector<Case> cases = {
      {"number", "42\nnext", Kind::number, 42, "next"},
      {"white space and empty lines skipped", " \n\t\n  7\nnext", Kind::number, 7, "next"},
      {"trailing letters ignored", "12abc\nnext", Kind::number, 12, "next"},
      {"plus sign", "+5\n", Kind::number, 5, ""},
      {"minus sign", "-5\n", Kind::number, -5, ""},
      {"zero", "0\n", Kind::number, 0, ""},
      {"leading zeros", "0007\n", Kind::number, 7, ""},
      {"largest", "2147483647\n", Kind::number, 2147483647, ""},
      {"smallest", "-2147483648\n", Kind::number, INT32_MIN, ""},
      {"no line end", "9", Kind::number, 9, ""},
      {"one too large", "2147483648\nnext", Kind::outOfRange, 0, "next"},
      {"one too small", "-2147483649\nnext", Kind::outOfRange, 0, "next"},
      {"far too large", "99999999999999999999999999\nnext", Kind::outOfRange, 0, "next"},
      {"letters", "abc\nnext", Kind::noDigits, 0, "next"},
      {"sign alone", "-\nnext", Kind::noDigits, 0, "next"},
      {"blank inside the number", "- 5\nnext", Kind::noDigits, 0, "next"},
      {"letters then end", "abc", Kind::noDigits, 0, ""},
      {"input ended", "", Kind::ended, 0, ""},
      {"only white space", " \n \n", Kind::ended, 0, ""},
      // The digits themselves are not part of the discarded bytes.
      {"150 digits", repeat('0', 150) + "3\nnext", Kind::number, 3, "next"},
      {"100 bytes after the number", "1" + repeat('x', 100) + "\nnext", Kind::number, 1, "next"},
      {"101 bytes after the number", "1" + repeat('x', 100) + "y\nnext", Kind::number, 1, "y\nnext"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader in(c.input);
    const NumberAnswer answer = readNumberAnswer(in);
    EXPECT_EQ(answer.kind, c.kind);
    // For the other kinds the table's 0 is only a filler, and the value is not looked at.
    if (c.kind == Kind::number) {
      EXPECT_EQ(answer.value, c.value);
    }
    EXPECT_EQ(unread(in), c.rest);
  }
}

TEST(ConsoleAskNumber, AsksAgainUntilTheNumberFits) {
  struct Case {
    const char* name;
    std::string input;
    std::int32_t minimum;
    std::optional<std::int32_t> result;
    std::string output;
  };
  const std::string prompt = "N? ";
  // In "several refusals", "x" and "-4" are each refused, while the two empty lines are skipped as
  // white space before "4" without a message: two refusals, three prompts.
  const std::vector<Case> cases = {
      {"first answer", "5\nnext", 0, 5, prompt},
      {"minimum accepted", "0\n", 0, 0, prompt},
      {"below minimum", "-1\n3\n", 0, 3, prompt + numberWanted(0) + prompt},
      {"no digits", "abc\n3\n", 0, 3, prompt + numberWanted(0) + prompt},
      {"out of range", "2147483648\n3\n", 0, 3, prompt + numberWanted(0) + prompt},
      {"several refusals", "x\n-4\n\n\n4\n", 1, 4,
       prompt + numberWanted(1) + prompt + numberWanted(1) + prompt},
      {"smallest minimum", "-2147483648\n", INT32_MIN, INT32_MIN, prompt},
      {"smallest minimum refuses", "y\n1\n", INT32_MIN, 1, prompt + numberWanted(INT32_MIN) + prompt},
      {"input ended", "", 0, std::nullopt, prompt},
      {"input ends after a refusal", "abc", 0, std::nullopt, prompt + numberWanted(0) + prompt},
      {"input ends after blanks", "  \n ", 0, std::nullopt, prompt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader in(c.input);
    Writer out;
    // A Writer can be neither copied nor moved, so the console refers to this one, and its text()
    // shows what was asked.
    Console console{in, out};
    EXPECT_EQ(askNumber(console, prompt, c.minimum), c.result);
    EXPECT_EQ(out.text(), c.output);
  }
}

// Only the characters that are kept are searched for the delimiter: after 126 others it is the
// 127th and refused, after 127 it falls in the discarded part and the text is accepted. An empty
// line is accepted here, unlike in askNumber.
TEST(ConsoleAskText, RefusesTheDelimiter) {
  struct Case {
    const char* name;
    std::string input;
    std::optional<std::string> result;
    std::string output;
    std::string rest;
  };
  const std::string prompt = "T? ";
  const std::string x127 = repeat('x', 127);
  const std::vector<Case> cases = {
      {"plain", "Hike\nnext", "Hike", prompt, "next"},
      {"empty", "\nnext", "", prompt, "next"},
      {"delimiter refused", "a|b\nok\nnext", "ok", prompt + PIPE_REFUSED + prompt, "next"},
      {"delimiter alone refused twice", "|\n|\nok\n", "ok",
       prompt + PIPE_REFUSED + prompt + PIPE_REFUSED + prompt, ""},
      {"delimiter at the last kept place", repeat('x', 126) + "|\nok\n", "ok", prompt + PIPE_REFUSED + prompt,
       ""},
      {"delimiter in the discarded part", x127 + "|\nnext", x127, prompt, "next"},
      {"input ended", "", std::nullopt, prompt, ""},
      {"input ends after a refusal", "|", std::nullopt, prompt + PIPE_REFUSED + prompt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader in(c.input);
    Writer out;
    Console console{in, out};
    EXPECT_EQ(askText(console, prompt), c.result);
    EXPECT_EQ(out.text(), c.output);
    EXPECT_EQ(unread(in), c.rest);
  }
}

}  // namespace
