/*
 * Checks which bytes of the input become an answer and where the next read starts. Tables of cases
 * put a Reader over a string, take one answer, then compare the value and, in all but the
 * askNumber table, what unread() still finds. The first three tests call the read functions
 * directly. The later ones go through a Console without a line editor, where prompts and refusals
 * collect in a Writer whose text is compared or searched. Readers and writers are built anew for
 * each run, so no case depends on an earlier one.
 */
#include "terminal/answers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "adventureType.h"
#include "base/reader.h"
#include "base/writer.h"
#include "unread.h"

namespace {

// The value of an answer given, or nothing when none was (the input ended).
template <typename Value>
std::optional<Value> given(const Answer<Value>& answer) {
  // A cancelled reply would come out as nothing below, just like an ended input. This check fails
  // the test in that case, so the two cannot be confused.
  EXPECT_NE(answer.reply, Reply::cancelled);
  return answer.answered() ? std::optional<Value>(answer.value) : std::nullopt;
}

std::string repeat(char c, std::size_t count) { return std::string(count, c); }

// Must match byte for byte what askText writes when '|' is refused, the line end included.
const std::string PIPE_REFUSED = "The character \"|\" cannot be used.\n";

// The refusal askNumber writes for this minimum. The upper bound is INT32_MAX whatever the minimum
// is.
std::string numberWanted(std::int32_t minimum) {
  return "Please enter a whole number from " + std::to_string(minimum) + " to 2147483647.\n";
}

TEST(ConsoleTextAnswer, TakesTheLineAndLeavesTheRest) {
  struct Case {
    const char* name;
    std::string input;
    // Nothing means the input had ended before the answer; an empty line gives an empty text
    // instead. The comparison keeps the two apart.
    std::optional<std::string> text;
    std::string rest;
  };
  const std::string x127 = repeat('x', 127);
  // The carriage return cases turn on what follows the 127 bytes kept. With 126 x and "\r\n", the
  // carriage return is the 127th byte and the line end comes next, so it is dropped. With 126 x
  // and "\ry", the next byte is 'y', so it stays. With 127 x and "\r\n", reading stops before the
  // carriage return, which goes with the discarded rest. The zero byte case passes the length 9,
  // as a string built from the literal alone would stop at its first zero.
  const std::vector<Case> cases = {
      {"word", "abc\nnext\n", "abc", "next\n"},
      {"blanks kept", "  a b \t\nnext", "  a b \t", "next"},
      {"carriage return before the line end dropped", "abc\r\nnext", "abc", "next"},
      {"carriage returns elsewhere kept", "\ra\rb\r\r\nnext", "\ra\rb\r", "next"},
      {"carriage return at the end of the input kept", "abc\r", "abc\r", ""},
      {"only a carriage return", "\r\nnext", "", "next"},
      {"empty line", "\nnext\n", "", "next\n"},
      {"input ends without line end", "abc", "abc", ""},
      {"input ended", "", std::nullopt, ""},
      {"127 characters", x127 + "\nnext", x127, "next"},
      {"128 characters", x127 + "y\nnext", x127, "next"},
      {"227 characters", x127 + repeat('y', 100) + "\nnext", x127, "next"},
      // However long the line, nothing of it is left for the next read.
      {"228 characters", x127 + repeat('y', 100) + "z\nnext", x127, "next"},
      {"227 characters then end", x127 + repeat('y', 100), x127, ""},
      {"126 characters and a carriage return", repeat('x', 126) + "\r\nnext", repeat('x', 126), "next"},
      {"127 characters and a carriage return", x127 + "\r\nnext", x127, "next"},
      // A text is kept zero-terminated: a zero byte would end it.
      {"zero bytes left out", std::string("\0a\0b\nnext", 9), "ab", "next"},
      {"carriage return as the 127th character", repeat('x', 126) + "\ry\nnext", repeat('x', 126) + "\r",
       "next"},
  };
  for (const Case& c : cases) {
    // Adds the case's name to a failure message. The EXPECT checks do not stop the loop, so one
    // run can report several failing cases.
    SCOPED_TRACE(c.name);
    Reader in(c.input);
    EXPECT_EQ(readTextAnswer(in), c.text);
    EXPECT_EQ(unread(in), c.rest);
  }
}

TEST(ConsoleLetterAnswer, TakesOneByteAndLeavesTheRest) {
  struct Case {
    const char* name;
    std::string input;
    std::optional<char> letter;
    std::string rest;
  };
  // Line ends count as white space before the letter, so several lines may be skipped, but only
  // the letter's own line is discarded after it. The two-byte character shows that a single byte
  // is taken: '\xc3' is returned and '\xa9' goes with the rest of the line.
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
      {"101 further bytes", "a" + repeat('b', 100) + "c\nnext", 'a', "next"},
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

TEST(ConsoleNumberAnswer, ReadsSignAndDigitsAndLeavesTheRest) {
  using Kind = NumberAnswer::Kind;
  struct Case {
    const char* name;
    std::string input;
    Kind kind;
    std::int32_t value;  // Checked for numbers only.
    std::string rest;
  };
  // "abc" without a line end is noDigits, not ended, because a byte other than white space was
  // found before the input ran out. In "- 5" the sign stands alone, and the 5 is discarded with
  // its line. The range is uneven: 2147483648 is refused while -2147483648 is accepted.
  const std::vector<Case> cases = {
      {"number", "42\nnext", Kind::number, 42, "next"},
      {"white space and empty lines skipped", " \n\t\n  7\nnext", Kind::number, 7, "next"},
      {"trailing letters ignored", "12abc\nnext", Kind::number, 12, "next"},
      {"plus sign", "+5\n", Kind::number, 5, ""},
      {"minus sign", "-5\n", Kind::number, -5, ""},
      {"zero", "0\n", Kind::number, 0, ""},
      {"minus zero", "-0\nnext", Kind::number, 0, "next"},
      {"minus zeros", "-00\n", Kind::number, 0, ""},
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
      {"101 bytes after the number", "1" + repeat('x', 100) + "y\nnext", Kind::number, 1, "next"},
      {"blanks then more digits", "2012" + repeat(' ', 100) + "7\nnext", Kind::number, 2012, "next"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader in(c.input);
    const NumberAnswer answer = readNumberAnswer(in);
    EXPECT_EQ(answer.kind, c.kind);
    if (c.kind == Kind::number) {
      EXPECT_EQ(answer.value, c.value);
    }
    EXPECT_EQ(unread(in), c.rest);
  }
}

// A long line is one answer, at one prompt, wherever it is typed; the next
// answer comes from the next line. Each kind of prompt is asked once with
// 'answer' followed by 'fill' up to the line's length, and once with the
// answer and a carriage return.
TEST(ConsoleLongLines, EachAnswerTakesItsWholeLine) {
  struct Kind {
    const char* name;
    // A plain function pointer, so the lambdas below must capture nothing. Each turns its result
    // into a string, which lets one loop compare all three kinds.
    std::string (*ask)(Console& console);
    std::string prompt;  // shown once for each time the answer is asked for
    std::string answer;
    char fill;
    std::string value;  // what 'answer' gives
  };
  // The fill must not alter the value: the text is already at its 127 bytes, the menu takes only
  // the first letter, and 'x' ends the digits of the number.
  const std::vector<Kind> kinds = {
      {"text", [](Console& console) { return given(askText(console, "T? ", '|')).value_or("(ended)"); },
       "T? ", repeat('a', 127), 'b', repeat('a', 127)},
      {"menu letter",
       [](Console& console) {
         const adventureType catalogue;
         // Starts as something other than the expected 'a', so a menu that left it untouched would
         // fail.
         char choice = '?';
         catalogue.doMenu(console, choice);
         return std::string(1, choice);
       },
       "-= Quimbrel =-", "all", 'x', "a"},
      {"number",
       [](Console& console) {
         // With the smallest minimum, no number in range is refused and asked for again.
         const std::optional<std::int32_t> number = given(askNumber(console, "N? ", INT32_MIN));
         return number ? std::to_string(*number) : "(ended)";
       },
       "N? ", "2012", 'x', "2012"},
  };
  // 227 is the longest line a text answer always took whole; 1,000,000 would
  // once have made thousands of prompts.
  const std::vector<std::size_t> lengths = {227, 228, 5000, 1000000};
  for (const Kind& kind : kinds) {
    std::vector<std::string> lines;
    lines.reserve(lengths.size() + 1);
    for (const std::size_t length : lengths) {
      // The subtraction is unsigned, so a length must not be below the answer's size. The tightest
      // case is 227 - 127, which leaves 100 fill bytes.
      lines.push_back(kind.answer + repeat(kind.fill, length - kind.answer.size()));
    }
    lines.push_back(kind.answer + "\r");
    for (const std::string& line : lines) {
      // Blocks of three bytes make a line span many blocks, which exercises the loop in
      // discardLine. The 3 needs its type spelled out because both list elements must have the
      // same type.
      for (const std::size_t block : {SIZE_MAX, std::size_t{3}}) {
        SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(line.size()) + " characters" +
                     (line.back() == '\r' ? " and a carriage return" : "") +
                     (block == 3 ? ", in small blocks" : ""));
        const std::string input = line + "\nnext\n";
        Reader in(input, block);
        Writer out;
        Console console{in, out};
        EXPECT_EQ(kind.ask(console), kind.value);
        EXPECT_EQ(unread(in), "next\n");
        const std::string& shown = out.text();
        // Needed before the next check: for a prompt never shown, find and rfind both return npos
        // and would compare equal.
        EXPECT_NE(shown.find(kind.prompt), std::string::npos);
        // The first and last places found are the same only if the prompt appears once.
        EXPECT_EQ(shown.find(kind.prompt), shown.rfind(kind.prompt)) << "asked more than once";
      }
    }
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
  // In "several refusals", "x" and "-4" are each refused with a message. The two empty lines are
  // then skipped within the third question, without another prompt, and 4 is accepted: three
  // prompts, two refusals. Blanks before the end of the input likewise cause no refusal.
  const std::vector<Case> cases = {
      {"first answer", "5\nnext", 0, 5, prompt},
      {"minimum accepted", "0\n", 0, 0, prompt},
      {"minus zero is zero", "-0\n", 0, 0, prompt},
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
    Console console{in, out};
    EXPECT_EQ(given(askNumber(console, prompt, c.minimum)), c.result);
    EXPECT_EQ(out.text(), c.output);
  }
}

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
  // The refused character is looked for only in the text kept. After 126 x it is the 127th byte
  // and causes a refusal; after 127 x it falls in the discarded part and the answer stands.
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
    EXPECT_EQ(given(askText(console, prompt, '|')), c.result);
    EXPECT_EQ(out.text(), c.output);
    EXPECT_EQ(unread(in), c.rest);
  }
}

}  // namespace
