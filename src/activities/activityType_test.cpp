/*
 * Checks activity records against exact expected fields and output. The dialogue tests feed
 * scripted input through a Reader, collect the prompts in a Writer, and compare the resulting
 * record, the whole sequence of prompts and, in some tests, the input left unread. The lines of
 * the records come from one shared resource that outlives the tests' records, as the record type
 * demands.
 */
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

// Shows with the default display, under which the texts are expected as stored.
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
// Holds the date heading as well as the question. A refused year repeats only the question, so
// tests of that case spell the second line out.
const std::string YEAR_PROMPT = "\nEnter latest date of activity.\nYear (e.g. 2012): \n";
const std::string MONTH_PROMPT = "Month (e.g. 8): \n";

// Goes through the accessors, so it checks the computed offsets and the conversion of both numbers
// along with the values. A mismatch does not stop the test, and the remaining fields are still
// compared.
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
  // The last two codes are not seasons: the record still stores them, and the label is shown with
  // nothing after it.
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
  // Combines a text of 127 characters, two empty texts and the longest 32-bit number, 11
  // characters with its sign. The labels must stay even where the value is empty.
  const activityType record(longTitle, "", 'w', "", INT32_MIN, -1, memory);
  EXPECT_EQ(shown(record),
            "\nName:        " + longTitle +
                "\nLocation:    \nDescription: \nSeason:      winter\nLatest date: -1/-2147483648\n");
}

// On a terminal the texts are shown made visible (terminal/safeDisplay.h), as
// the terminal takes them; shown elsewhere, as stored.
TEST(ActivityShow, MakesTextsVisibleOnlyOnATerminal) {
  // Holds an escape sequence and then the bytes C2 9B. As UTF-8 these two are the single control
  // character U+009B; as single bytes, C2 is printable and only 9B is a control character.
  const std::string text = "\x1b[2J\xc2\x9b";
  const activityType record(text, text, 's', text, 2012, 8, memory);
  const auto display = [](const std::string& shownText) {
    return "\nName:        " + shownText + "\nLocation:    " + shownText + "\nDescription: " + shownText +
           "\nSeason:      spring\nLatest date: 8/2012\n";
  };
  // The same stored bytes must come out differently for each set: one marker for the pair in
  // UTF-8, but C2 unchanged and 9B spelled out for single bytes.
  for (const CharacterSet set : {CharacterSet::utf8, CharacterSet::singleBytes}) {
    const bool utf8 = set == CharacterSet::utf8;
    SCOPED_TRACE(utf8 ? "UTF-8 terminal" : "terminal of single bytes");
    Writer terminal;
    record.show(terminal, Display{true, set});
    EXPECT_EQ(terminal.text(), display(utf8 ? "^[[2J<U+009B>" : "^[[2J\xc2\\x9b"));
  }
  // The record itself is not altered by being shown on a terminal.
  EXPECT_EQ(shown(record), display(text));
}

// Made visible, each byte of the longest texts takes four: the display still
// fits, even when the writer's buffer is nearly full.
TEST(ActivityShow, ShowsTheLongestVisibleTextsWhole) {
  std::string lone;
  std::string visible;
  for (std::size_t i = 0; i < 127; ++i) {
    // 9B on its own is not valid UTF-8, so each byte is spelled out as four characters. One text
    // grows from 127 to 508 characters, and the three together to 1524.
    lone += "\x9b";
    visible += "\\x9b";
  }
  const activityType record(lone, lone, 'u', lone, 2012, 8, memory);
  Writer terminal;
  // These characters are already in the writer when the record claims its room, and must come out
  // ahead of it. The display adds 1607 more: 1524 for the texts, 70 for the labels, 6 for the
  // season and 7 for the date with its line end.
  const std::string before(4000, '-');
  terminal.write(before);
  record.show(terminal, Display{true, CharacterSet::utf8});
  EXPECT_EQ(terminal.text(), before + "\nName:        " + visible + "\nLocation:    " + visible +
                                 "\nDescription: " + visible +
                                 "\nSeason:      summer\nLatest date: 8/2012\n");
}

// No line is viewed here, so the accessors must give empty texts rather than apply offsets to a
// null pointer.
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
  // An empty location between two long texts shows any slip in the offsets: the description has to
  // start at 127 + 0 + 4 = 131.
  const activityType record(a, "", 'f', c, 1, 2, memory);
  expectFields(record, a, "", 'f', c, 1, 2);
  // Uneven short lengths and a signed year: in "x|yy|u|zzz|-3|4" the year starts at 1 + 2 + 3 + 5
  // = 11 and is 2 characters long.
  const activityType shortTexts("x", "yy", 'u', "zzz", -3, 4, memory);
  expectFields(shortTexts, "x", "yy", 'u', "zzz", -3, 4);
}

TEST(ActivityCheckSeason, IsPlainEquality) {
  const activityType summer("t", "l", 'u', "d", 1, 1, memory);
  EXPECT_TRUE(summer.checkSeason('u'));
  // Includes the capital of the stored code, and the zero that an empty record has as its season.
  for (const char other : {'U', 's', 'f', 'w', 'x', '\0'}) {
    EXPECT_FALSE(summer.checkSeason(other)) << "code: " << other;
  }
  // A code that is no season is stored and compared like any other.
  const activityType odd("t", "l", 'X', "d", 1, 1, memory);
  EXPECT_TRUE(odd.checkSeason('X'));
  EXPECT_FALSE(odd.checkSeason('x'));
}

TEST(ActivitySaveFileEntry, WritesOneDelimitedLine) {
  EXPECT_EQ(saved(activityType("Kayaking", "Lake Bled", 'u', "Paddle round", 2012, 8, memory)),
            "Kayaking|Lake Bled|u|Paddle round|2012|8\n");
  // Empty texts still leave their separators, so the line keeps six fields. Both numbers are
  // written with their signs.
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
  ASSERT_EQ(record.getInfo(console, memory), Reply::answered);
  // "Summer" is read by its first letter, and 's' is the code of spring. The blanks around the
  // location are kept, and -44 and 0 are accepted as year and month.
  expectFields(record, "Hike", "  Triglav  ", 's', "Up and down", -44, 0);
  // A refused title asks again after a message, blank lines at the season bring no new prompt, and
  // a wrong letter repeats the whole season block. After "abc" only the year's question returns,
  // without the date heading.
  EXPECT_EQ(out.text(), TITLE_PROMPT + "The character \"|\" cannot be used.\n" + TITLE_PROMPT +
                            LOCATION_PROMPT + SEASON_PROMPT + SEASON_PROMPT + DESCRIPTION_PROMPT +
                            YEAR_PROMPT + "Please enter a whole number from -2147483648 to 2147483647.\n" +
                            "Year (e.g. 2012): \n" + MONTH_PROMPT);
  // The dialogue must take no more than its own lines, since what follows belongs to the next
  // question of the session.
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
    ASSERT_EQ(record.getInfo(console, memory), Reply::answered);
    // Setting bit 0x20 turns an ASCII capital into its small letter: 'S' is 0x53 and becomes 0x73,
    // 's'. Small letters already have the bit.
    EXPECT_EQ(record.season(), letter | 0x20);
    // With a single season prompt in the output, each letter was accepted the first time.
    EXPECT_EQ(out.text(), dialogue);
  }
}

// Cuts the input off at each question, and again after a refused answer, to show that no partial
// record is left behind.
TEST(ActivityGetInfo, EndOfInputLeavesTheRecordUnchanged) {
  struct Case {
    const char* name;
    std::string input;
    std::string output;
  };
  // The expected output ends with the prompt that got no answer. The last case has no line end
  // after "x", yet the letter is still refused as a month before the end is noticed.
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
    // Starts from a filled record with values unlike those typed, so that any field taken over too
    // early would show.
    activityType record("Old", "Place", 'w', "Before", 1999, 12, memory);
    EXPECT_EQ(record.getInfo(console, memory), Reply::ended);
    expectFields(record, "Old", "Place", 'w', "Before", 1999, 12);
    EXPECT_EQ(out.text(), c.output);
  }
}

// Each answer takes its own line, however long it is or however it ends.
TEST(ActivityGetInfo, EachAnswerIsItsWholeLine) {
  // Each prompt appears once: the rest of an overlong line must not be taken as the answer to the
  // next question.
  const std::string dialogue =
      TITLE_PROMPT + LOCATION_PROMPT + SEASON_PROMPT + DESCRIPTION_PROMPT + YEAR_PROMPT + MONTH_PROMPT;
  // Fills an answer up with dots to 5000 characters. The season, year and month are still expected
  // as 'u', 2012 and 8, taken from the start of the line.
  const auto padded = [](const std::string& answer) {
    return answer + std::string(5000 - answer.size(), '.');
  };
  // What remains of a padded text: its first 127 characters, the rest of the line being dropped.
  const auto kept = [&padded](const std::string& answer) { return padded(answer).substr(0, 127); };
  struct Case {
    const char* name;
    std::string input;
    std::string title;
    std::string location;
    std::string description;
  };
  // In the second case each line ends in a carriage return and a line feed, and the carriage
  // return must not end up in the texts.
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
    ASSERT_EQ(record.getInfo(console, memory), Reply::answered);
    expectFields(record, c.title, c.location, 'u', c.description, 2012, 8);
    EXPECT_EQ(out.text(), dialogue);
    EXPECT_EQ(unread(in), "next");
  }
}

TEST(ActivityGetInfo, MonthWithoutLineEndCompletesTheRecord) {
  // The input stops right after the "8". A last line without its line end still counts as an
  // answer, unlike an input that ends before the month.
  Reader in("T\nL\nf\nD\n2012\n8");
  Writer out;
  Console console{in, out};
  activityType record("Old", "Place", 'w', "Before", 1999, 12, memory);
  ASSERT_EQ(record.getInfo(console, memory), Reply::answered);
  expectFields(record, "T", "L", 'f', "D", 2012, 8);
}

}  // namespace
