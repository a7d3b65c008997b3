#include "activities/activityType.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/reader.h"
#include "base/writer.h"
#include "terminal/answers.h"
#include "unread.h"

namespace {

// Where the records of these tests keep their lines.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): a resource is used by changing it
std::pmr::monotonic_buffer_resource memory;

std::string shown(const activityType& record) {
  Writer out;
  record.show(out);
  return out.text();
}

std::string saved(const activityType& record) {
  Writer out;
  record.saveFileEntry(out);
  return out.text();
}

const std::string TITLE_PROMPT = "\nEnter activity title: ";
const std::string LOCATION_PROMPT = "\nEnter activity location: ";
const std::string SEASON_PROMPT = "\nEnter activity season: \n(S)pring\nS(u)mmer\n(F)all\n(W)inter\n\n";
const std::string DESCRIPTION_PROMPT = "\nEnter activity description: ";
const std::string YEAR_PROMPT = "\nEnter latest date of activity.\nYear (e.g. 2012): \n";
const std::string MONTH_PROMPT = "Month (e.g. 8): \n";

void expectFields(const activityType& record, std::string_view title, std::string_view location, char season,
                  std::string_view description, std::int32_t year, std::int32_t month) {
  EXPECT_EQ(record.title(), title);
  EXPECT_EQ(record.location(), location);
  EXPECT_EQ(record.season(), season);
  EXPECT_EQ(record.description(), description);
  EXPECT_EQ(record.year(), year);
  EXPECT_EQ(record.month(), month);
}

TEST(ActivityShow, WritesSixLabelledLines) {
  struct Case {
    const char* name;
    char season;
    std::string seasonName;
  };
  const std::vector<Case> cases = {
      {"spring", 's', "spring"}, {"summer", 'u', "summer"},    {"fall", 'f', "fall"},
      {"winter", 'w', "winter"}, {"upper case code", 'S', ""}, {"unknown code", 'x', ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const activityType record("Kayaking", "Lake Bled", c.season, "Paddle round the island", 2012, 8, memory);
    EXPECT_EQ(shown(record),
              "\nName:        Kayaking\nLocation:    Lake Bled\nDescription: Paddle round the island\n"
              "Season:      " +
                  c.seasonName + "\nLatest date: 8/2012\n");
  }
}

TEST(ActivityShow, WritesExtremeValuesWhole) {
  const std::string longTitle(127, 't');
  const activityType record(longTitle, "", 'w', "", INT32_MIN, -1, memory);
  EXPECT_EQ(shown(record),
            "\nName:        " + longTitle +
                "\nLocation:    \nDescription: \nSeason:      winter\nLatest date: -1/-2147483648\n");
}

// On a terminal no byte of a shown text may reach the terminal's control
// functions, nor may a character reorder or hide the text around it; on a
// terminal of single bytes, every byte 0x80 to 0x9F is a control. Shown
// elsewhere, the text is as stored.
TEST(ActivityShow, MakesControlCharactersVisibleOnATerminal) {
  struct Case {
    const char* name;
    std::string text;
    std::string utf8;
    std::string eightBit;
  };
  const std::vector<Case> cases = {
      {"escape sequences", "\x1b[2J\x1b]0;title\x07", "^[[2J^[]0;title^G", "^[[2J^[]0;title^G"},
      {"other C0 controls and DEL", std::string("\0\r\x1f\x7f", 4), "^@^M^_^?", "^@^M^_^?"},
      {"tab and printable ASCII", "a\tb ~", "a\tb ~", "a\tb ~"},
      {"UTF-8 letters, one ending in 0x9B", "caf\xc3\xa9 \xc4\x9b \xf0\x9f\x98\x80",
       "caf\xc3\xa9 \xc4\x9b \xf0\x9f\x98\x80", "caf\xc3\xa9 \xc4\\x9b \xf0\\x9f\\x98\\x80"},
      {"C1 controls",
       "\xc2\x80\xc2\x9b"
       "31m\xc2\x9f\xc2\xa0",
       "<U+0080><U+009B>31m<U+009F>\xc2\xa0",
       "\xc2\\x80\xc2\\x9b"
       "31m\xc2\\x9f\xc2\xa0"},
      {"a lone C1 byte",
       "\x9b"
       "31m",
       "\\x9b31m", "\\x9b31m"},
      {"overlong forms of ESC", "\xc0\x9b \xe0\x80\x9b", "\xc0\\x9b \xe0\\x80\\x9b",
       "\xc0\\x9b \xe0\\x80\\x9b"},
      {"a surrogate", "\xed\xa0\x80", "\xed\xa0\\x80", "\xed\xa0\\x80"},
      {"a character cut short", "\xe2\x82", "\xe2\\x82", "\xe2\\x82"},
      {"a Latin-1 letter and the bytes at its set's ends", "caf\xe9\xa0\xff", "caf\xe9\xa0\xff",
       "caf\xe9\xa0\xff"},
      // Each set's first and last character, between their neighbours.
      {"characters that reorder or hide text",
       "\302\254\302\255\302\256 \330\233\330\234\330\235 \341\240\215\341\240\216\341\240\217 "
       "\342\200\212\342\200\213\342\200\217\342\200\220 \342\200\247\342\200\250\342\200\256\342\200\257 "
       "\342\201\237\342\201\240\342\201\244\342\201\245 \342\201\245\342\201\246\342\201\257\342\201\260 "
       "\357\273\276\357\273\277\357\274\200 "
       "\363\237\277\277\363\240\200\200\363\240\201\277\363\240\202\200",
       "\302\254<U+00AD>\302\256 \330\233<U+061C>\330\235 \341\240\215<U+180E>\341\240\217 "
       "\342\200\212<U+200B><U+200F>\342\200\220 \342\200\247<U+2028><U+202E>\342\200\257 "
       "\342\201\237<U+2060><U+2064>\342\201\245 \342\201\245<U+2066><U+206F>\342\201\260 "
       "\357\273\276<U+FEFF>\357\274\200 \363\237\277\277<U+E0000><U+E007F>\363\240\202\200",
       "\302\254\302\255\302\256 \330\\x9b\330\\x9c\330\\x9d \341\240\\x8d\341\240\\x8e\341\240\\x8f "
       "\342\\x80\\x8a\342\\x80\\x8b\342\\x80\\x8f\342\\x80\\x90 "
       "\342\\x80\247\342\\x80\250\342\\x80\256\342\\x80\257 "
       "\342\\x81\\x9f\342\\x81\240\342\\x81\244\342\\x81\245 "
       "\342\\x81\245\342\\x81\246\342\\x81\257\342\\x81\260 \357\273\276\357\273\277\357\274\\x80 "
       "\363\\x9f\277\277\363\240\\x80\\x80\363\240\\x81\277\363\240\\x82\\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const activityType record(c.text, c.text, 's', c.text, 2012, 8, memory);
    for (const bool utf8 : {true, false}) {
      SCOPED_TRACE(utf8 ? "UTF-8 terminal" : "terminal of single bytes");
      const std::string& visible = utf8 ? c.utf8 : c.eightBit;
      Writer terminal;
      terminal.setToTerminal(true);
      terminal.setTerminalTakesUtf8(utf8);
      record.show(terminal);
      std::string expected = "\nName:        ";
      expected.append(visible).append("\nLocation:    ").append(visible).append("\nDescription: ");
      expected.append(visible).append("\nSeason:      spring\nLatest date: 8/2012\n");
      EXPECT_EQ(terminal.text(), expected);
    }
    EXPECT_EQ(shown(record), "\nName:        " + c.text + "\nLocation:    " + c.text +
                                 "\nDescription: " + c.text + "\nSeason:      spring\nLatest date: 8/2012\n");
  }
}

// Made visible, each byte of the longest texts takes four: the display still
// fits, even when the writer's buffer is nearly full.
TEST(ActivityShow, ShowsTheLongestVisibleTextsWhole) {
  std::string lone;
  std::string visible;
  for (std::size_t i = 0; i < 127; ++i) {
    lone += "\x9b";
    visible += "\\x9b";
  }
  const activityType record(lone, lone, 'u', lone, 2012, 8, memory);
  Writer terminal;
  terminal.setToTerminal(true);
  const std::string before(4000, '-');
  terminal.write(before);
  record.show(terminal);
  EXPECT_EQ(terminal.text(), before + "\nName:        " + visible + "\nLocation:    " + visible +
                                 "\nDescription: " + visible +
                                 "\nSeason:      summer\nLatest date: 8/2012\n");
}

TEST(ActivityRecord, DefaultIsEmpty) {
  const activityType record;
  EXPECT_EQ(record.title(), "");
  EXPECT_EQ(record.location(), "");
  EXPECT_EQ(record.description(), "");
}

TEST(ActivityRecord, KeepsItsTextsApart) {
  // The three texts share one block; each must come back exactly.
  const std::string a(127, 'a');
  const std::string c(127, 'c');
  const activityType record(a, "", 'f', c, 1, 2, memory);
  expectFields(record, a, "", 'f', c, 1, 2);
  const activityType shortTexts("x", "yy", 'u', "zzz", -3, 4, memory);
  expectFields(shortTexts, "x", "yy", 'u', "zzz", -3, 4);
}

TEST(ActivityCheckSeason, IsPlainEquality) {
  const activityType summer("t", "l", 'u', "d", 1, 1, memory);
  EXPECT_TRUE(summer.checkSeason('u'));
  for (const char other : {'U', 's', 'f', 'w', 'x', '\0'}) {
    EXPECT_FALSE(summer.checkSeason(other)) << "code: " << other;
  }
  const activityType odd("t", "l", 'X', "d", 1, 1, memory);
  EXPECT_TRUE(odd.checkSeason('X'));
  EXPECT_FALSE(odd.checkSeason('x'));
}

TEST(ActivitySaveFileEntry, WritesOneDelimitedLine) {
  EXPECT_EQ(saved(activityType("Kayaking", "Lake Bled", 'u', "Paddle round", 2012, 8, memory)),
            "Kayaking|Lake Bled|u|Paddle round|2012|8\n");
  EXPECT_EQ(saved(activityType("", "", 'X', "", -2147483648, -7, memory)), "||X||-2147483648|-7\n");
}

TEST(ActivityGetInfo, FullDialogue) {
  const std::string input =
      "Hike|Run\n"  // refused: "|" cannot be stored
      "Hike\n"
      "  Triglav  \n"
      "\n\n"  // blank lines before the season are passed over
      "x\n"   // not a season: the block is shown again
      "Summer\n"
      "Up and down\n"
      "abc\n"  // not a number
      "-44\n"
      "0\n"
      "next";
  Reader in(input);
  Writer out;
  Console console{in, out};
  activityType record;
  ASSERT_TRUE(record.getInfo(console, memory));
  expectFields(record, "Hike", "  Triglav  ", 's', "Up and down", -44, 0);
  EXPECT_EQ(out.text(), TITLE_PROMPT + "The character \"|\" cannot be used.\n" + TITLE_PROMPT +
                            LOCATION_PROMPT + SEASON_PROMPT + SEASON_PROMPT + DESCRIPTION_PROMPT +
                            YEAR_PROMPT + "Please enter a whole number from -2147483648 to 2147483647.\n" +
                            "Year (e.g. 2012): \n" + MONTH_PROMPT);
  EXPECT_EQ(unread(in), "next");
}

TEST(ActivityGetInfo, EachSeasonLetter) {
  const std::string dialogue =
      TITLE_PROMPT + LOCATION_PROMPT + SEASON_PROMPT + DESCRIPTION_PROMPT + YEAR_PROMPT + MONTH_PROMPT;
  for (const char letter : {'s', 'u', 'f', 'w', 'S', 'U', 'F', 'W'}) {
    SCOPED_TRACE(std::string("letter: ") + letter);
    const std::string input = std::string("t\nl\n") + letter + "\nd\n1\n2\n";
    Reader in(input);
    Writer out;
    Console console{in, out};
    activityType record;
    ASSERT_TRUE(record.getInfo(console, memory));
    EXPECT_EQ(record.season(), letter | 0x20);
    EXPECT_EQ(out.text(), dialogue);
  }
}

TEST(ActivityGetInfo, EndOfInputLeavesTheRecordUnchanged) {
  struct Case {
    const char* name;
    std::string input;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"before the title", "", TITLE_PROMPT},
      {"refused title", "a|b\n", TITLE_PROMPT + "The character \"|\" cannot be used.\n" + TITLE_PROMPT},
      {"before the location", "T\n", TITLE_PROMPT + LOCATION_PROMPT},
      {"before the season", "T\nL\n", TITLE_PROMPT + LOCATION_PROMPT + SEASON_PROMPT},
      {"blank lines at the season", "T\nL\n\n  \n", TITLE_PROMPT + LOCATION_PROMPT + SEASON_PROMPT},
      {"after a wrong season", "T\nL\nx\n", TITLE_PROMPT + LOCATION_PROMPT + SEASON_PROMPT + SEASON_PROMPT},
      {"before the description", "T\nL\nu\n",
       TITLE_PROMPT + LOCATION_PROMPT + SEASON_PROMPT + DESCRIPTION_PROMPT},
      {"before the year", "T\nL\nu\nD\n",
       TITLE_PROMPT + LOCATION_PROMPT + SEASON_PROMPT + DESCRIPTION_PROMPT + YEAR_PROMPT},
      {"after a wrong year", "T\nL\nu\nD\nabc\n",
       TITLE_PROMPT + LOCATION_PROMPT + SEASON_PROMPT + DESCRIPTION_PROMPT + YEAR_PROMPT +
           "Please enter a whole number from -2147483648 to 2147483647.\nYear (e.g. 2012): \n"},
      {"before the month", "T\nL\nu\nD\n2012\n",
       TITLE_PROMPT + LOCATION_PROMPT + SEASON_PROMPT + DESCRIPTION_PROMPT + YEAR_PROMPT + MONTH_PROMPT},
      {"after a wrong month", "T\nL\nu\nD\n2012\nx",
       TITLE_PROMPT + LOCATION_PROMPT + SEASON_PROMPT + DESCRIPTION_PROMPT + YEAR_PROMPT + MONTH_PROMPT +
           "Please enter a whole number from -2147483648 to 2147483647.\n" + MONTH_PROMPT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader in(c.input);
    Writer out;
    Console console{in, out};
    activityType record("Old", "Place", 'w', "Before", 1999, 12, memory);
    EXPECT_FALSE(record.getInfo(console, memory));
    expectFields(record, "Old", "Place", 'w', "Before", 1999, 12);
    EXPECT_EQ(out.text(), c.output);
  }
}

// Each answer takes its own line, however long it is or however it ends.
TEST(ActivityGetInfo, EachAnswerIsItsWholeLine) {
  const std::string dialogue =
      TITLE_PROMPT + LOCATION_PROMPT + SEASON_PROMPT + DESCRIPTION_PROMPT + YEAR_PROMPT + MONTH_PROMPT;
  const auto padded = [](const std::string& answer) {
    return answer + std::string(5000 - answer.size(), '.');
  };
  const auto kept = [&padded](const std::string& answer) { return padded(answer).substr(0, 127); };
  struct Case {
    const char* name;
    std::string input;
    std::string title;
    std::string location;
    std::string description;
  };
  const std::vector<Case> cases = {
      {"5000 characters each",
       padded("Kayak") + "\n" + padded("Bay") + "\n" + padded("u") + "\n" + padded("Paddle") + "\n" +
           padded("2012") + "\n" + padded("8") + "\nnext",
       kept("Kayak"), kept("Bay"), kept("Paddle")},
      {"carriage returns", "Kayak\r\nBay\r\nu\r\nPaddle\r\n2012\r\n8\r\nnext", "Kayak", "Bay", "Paddle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader in(c.input);
    Writer out;
    Console console{in, out};
    activityType record;
    ASSERT_TRUE(record.getInfo(console, memory));
    expectFields(record, c.title, c.location, 'u', c.description, 2012, 8);
    EXPECT_EQ(out.text(), dialogue);
    EXPECT_EQ(unread(in), "next");
  }
}

TEST(ActivityGetInfo, MonthWithoutLineEndCompletesTheRecord) {
  Reader in("T\nL\nf\nD\n2012\n8");
  Writer out;
  Console console{in, out};
  activityType record("Old", "Place", 'w', "Before", 1999, 12, memory);
  ASSERT_TRUE(record.getInfo(console, memory));
  expectFields(record, "T", "L", 'f', "D", 2012, 8);
}

}  // namespace
