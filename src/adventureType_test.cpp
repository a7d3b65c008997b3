/*
 * Drives the catalogue with database text and typed answers held in memory, and compares what it
 * prints, what it saves and which input it leaves unread with exact strings. Loading runs in two
 * steps, startLoad() for the count line and loadRecords() for the records, and loadFrom() joins
 * them; writeDatabase() then turns the records back into text. A catalogue with room to spare
 * comes only from the capacity question, so those tests go through loadActivities() in a folder of
 * their own. That call looks for database.txt in the working directory, which the whole process
 * shares, so the tests that change it go back to "/" at their end.
 */
#include "adventureType.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <string>
#include <vector>

#include "base/reader.h"
#include "base/writer.h"
#include "database/databaseFile.h"
#include "terminal/answers.h"
#include "testFolder.h"
#include "unread.h"

namespace {

// Loads database text into a new catalogue, handed out 'block' bytes at a
// time, announcing on 'out'; 'fileName' names it in errors.
Status loadFrom(adventureType& catalogue, std::string_view text, Writer& out,
                const std::string& fileName = "database.txt", std::size_t block = SIZE_MAX) {
  // Lives only for this call, while the catalogue is used long after it; that works because each
  // record owns its texts.
  DatabaseFile database;
  DatabaseLoad found;
  // A count line that is refused ends the load here, before loadRecords() has announced anything
  // or made storage.
  Status status = database.startLoad(text, fileName, found, block);
  // The announcement goes to 'out' first and the records are read after it, so a failure from here
  // on leaves "Loading ..." in 'out'.
  return status.isOk() ? catalogue.loadRecords(database, out) : status;
}

// Loads 'text' into a new catalogue, which must accept it.
void load(adventureType& catalogue, std::string_view text) {
  // Takes the announcement, which the callers of this helper do not look at.
  Writer out;
  const Status status = loadFrom(catalogue, text, out);
  // A failed ASSERT leaves only this function: the calling test runs on, with a catalogue that
  // holds just the records read before the error.
  ASSERT_TRUE(status.isOk()) << status.message();
}

// The catalogue as a save would write it: the count on the first line, then one line for each
// record. Spare capacity does not show, so two entries in a catalogue with room for three would
// still begin with "2".
std::string savedText(const adventureType& catalogue) {
  Writer file;
  writeDatabase(catalogue.records(), catalogue.count(), file);
  return file.text();
}

// Starts a new catalogue of 'capacity' entries, as the answer to the
// capacity question where there is no database file.
class NewCatalogue : public TestFolder {
 protected:
  // The catalogue must be new, since loadActivities() creates its storage and may do so once only.
  // A capacity of 2 becomes the answer "2\n", and the catalogue then has room for two records and
  // holds none.
  void start(adventureType& catalogue, std::int32_t capacity) {
    // Decides which database.txt loadActivities() sees. The folder must hold none: with a file
    // there the answer would stay unread and the capacity would be the number of its records.
    ASSERT_EQ(::chdir(folder_.c_str()), 0);
    const std::string answer = std::to_string(capacity) + "\n";
    Reader in(answer);
    Writer out;
    Console console{in, out};
    DatabaseFile database;
    // The notices are dropped, and so is the question itself, which goes to the local writer.
    const Status status = catalogue.loadActivities(console, database, [](const std::string&) {});
    // Comes before the check of 'status', because a failed ASSERT returns at once and would leave
    // the process inside the test's folder.
    ASSERT_EQ(::chdir("/"), 0);
    ASSERT_TRUE(status.isOk()) << status.message();
  }
};

// One activity as the listings show it.
std::string entry(const std::string& title, const std::string& location, const std::string& description,
                  const std::string& season, const std::string& date) {
  // The empty first line separates the entries, so a listing is the heading followed by entries
  // simply joined. The labels are padded to the width of "Latest date: ", the longest. The caller
  // gives the date as month/year, the reverse of the order in the database line.
  return "\nName:        " + title + "\nLocation:    " + location + "\nDescription: " + description +
         "\nSeason:      " + season + "\nLatest date: " + date + "\n";
}

// Printed before the records are looked at, so a listing without a match consists of just this
// line.
const std::string HEADING = "-= Activities =-\n";

// Spelled out again because the catalogue's own text is local to its source file: a change of the
// menu has to be made in both places.
const std::string MENU =
    "\n-= Quimbrel =-\n\n(A)ll - Display all activities\n(S)pring - Show only spring activities\n"
    "S(u)mmer - Show only summer activities\n(F)all - Show only fall activities\n"
    "(W)inter - Show only winter activities\n(N)ew - Add new activity\n(Q)uit and save changes\n\n";

// What newActivity() prints instead of asking when the count has reached the capacity; the same
// text whether the catalogue was loaded or newly made.
const std::string FULL =
    "\nMaximum number of entries reached.\nDelete the \"database.txt\" file to start with a higher limit.\n";

// A catalogue with two summer activities apart, and one of an unknown season.
class Listing : public ::testing::Test {
 protected:
  // Swim and Sail share the code 'u' with Bloom between them, so a season listing has to skip a
  // record and go on. The 4 has to match the number of lines below it, or the load is refused.
  void SetUp() override {
    load(catalogue_,
         "4\n"
         "Swim|Lake|u|Cold water|2012|7\n"
         "Bloom|Garden|s|Tulips|2013|4\n"
         "Sail|Coast|u|Windy|-1|-2\n"
         "Odd|Nowhere|X|Unknown|5|5\n");
  }

  adventureType catalogue_;
  // The database line has the year first, 2012|7, and the listing the month first, 7/2012.
  const std::string swim_ = entry("Swim", "Lake", "Cold water", "summer", "7/2012");
  const std::string bloom_ = entry("Bloom", "Garden", "Tulips", "spring", "4/2013");
  // Negative numbers are valid, and each keeps its own sign: -1|-2 is shown as -2/-1.
  const std::string sail_ = entry("Sail", "Coast", "Windy", "summer", "-2/-1");
  // No season name belongs to the code 'X', so the label stands with nothing after its padding;
  // the record is listed all the same.
  const std::string odd_ = entry("Odd", "Nowhere", "Unknown", "", "5/5");
};

TEST_F(Listing, AllInOrder) {
  Writer out;
  catalogue_.displayAll(out);
  EXPECT_EQ(out.text(), HEADING + swim_ + bloom_ + sail_ + odd_);
}

// The code is compared as it is with the one stored in each record, so 'X' finds the odd record
// although the menu offers no such letter, while 'x' and 'U' find nothing.
TEST_F(Listing, OneSeasonInOrder) {
  struct Case {
    char code;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {'u', HEADING + swim_ + sail_},
      {'s', HEADING + bloom_},
      {'X', HEADING + odd_},
      {'f', HEADING},
      {'w', HEADING},
      {'U', HEADING},  // no case folding
      {'x', HEADING},
  };
  // Each round lists the same catalogue into a new writer: listing changes no record, so the cases
  // do not depend on their order.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("code: ") + c.code);
    Writer out;
    catalogue_.displayAll(out, c.code);
    EXPECT_EQ(out.text(), c.expected);
  }
}

// No storage has been made here, so the array is a null pointer. The count of 0 keeps both loops
// from touching it.
TEST(AdventureDisplayAll, EmptyCatalogueShowsTheHeading) {
  const adventureType catalogue;
  Writer all;
  catalogue.displayAll(all);
  EXPECT_EQ(all.text(), HEADING);
  Writer summer;
  catalogue.displayAll(summer, 'u');
  EXPECT_EQ(summer.text(), HEADING);
}

TEST(AdventureDoMenu, ChoosesAMenuLetter) {
  struct Case {
    const char* name;
    std::string input;
    char choice;
    // How often the menu is printed: once, and once more after each wrong letter. "x\n1\nz\nq\n"
    // has three wrong ones before the 'q', which makes 4.
    int menus;
    // What must still be unread afterwards, so that the answers to later questions are not
    // swallowed with the choice.
    std::string rest;
  };
  // Only the first letter of a line counts, in either case, so "summer" chooses 's', which is
  // spring; summer is 'u'. Blank lines are skipped without printing the menu again, unlike a wrong
  // letter. The end of the input counts as 'q', also after a wrong letter: "x\n" shows the menu
  // twice and then quits.
  const std::vector<Case> cases = {
      {"all", "a\nnext", 'a', 1, "next"},
      {"upper case", "S\n", 's', 1, ""},
      {"word", "summer\n", 's', 1, ""},
      {"quit word", "Quit\n", 'q', 1, ""},
      {"each letter", "f\n", 'f', 1, ""},
      {"winter", "W\n", 'w', 1, ""},
      {"new", "n\n", 'n', 1, ""},
      {"summer letter", "u\n", 'u', 1, ""},
      {"blank lines passed over", "\n\n  \n a\n", 'a', 1, ""},
      {"wrong letters", "x\n1\nz\nq\n", 'q', 4, ""},
      {"input ended", "", 'q', 1, ""},
      {"input ends after a wrong letter", "x\n", 'q', 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader in(c.input);
    Writer out;
    Console console{in, out};
    // The menu needs no records and changes none, so an empty constant catalogue will do.
    const adventureType catalogue;
    // A value that is no menu letter, so a choice that was never set cannot pass for a right one.
    char choice = '?';
    catalogue.doMenu(console, choice);
    EXPECT_EQ(choice, c.choice);
    std::string expected;
    for (int i = 0; i < c.menus; ++i) {
      expected += MENU;
    }
    // The scrolling comes once, after the loop has accepted a letter, however many wrong ones came
    // before.
    expected += std::string(100, '\n');
    EXPECT_EQ(out.text(), expected);
    EXPECT_EQ(unread(in), c.rest);
  }
}

TEST(AdventureNewActivity, FullCatalogueAsksNothing) {
  struct Case {
    const char* name;
    std::string database;  // empty: a new catalogue of capacity 0
  };
  // In each case the count equals the capacity: 0 of 0, 1 of 1 and 0 of 0. Loading makes room for
  // exactly the records in the file, so a loaded catalogue takes no further activity.
  const std::vector<Case> cases = {
      {"new, no room", ""},
      {"loaded", "1\nSwim|Lake|u|Cold|2012|7\n"},
      {"loaded empty", "0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    adventureType catalogue;
    if (!c.database.empty()) {
      load(catalogue, c.database);
    }
    const std::int32_t before = catalogue.count();
    // Six good answers, enough to fill a record: if the dialogue were started it would succeed,
    // and the count and the unread input would both show it.
    Reader in("T\nL\nu\nD\n1\n2\n");
    Writer out;
    Console console{in, out};
    EXPECT_EQ(catalogue.newActivity(console), adventureType::EntryResult::full);
    EXPECT_EQ(out.text(), FULL);
    EXPECT_EQ(catalogue.count(), before);
    EXPECT_EQ(unread(in), "T\nL\nu\nD\n1\n2\n");
  }
}

TEST_F(NewCatalogue, AddsUntilFull) {
  adventureType catalogue;
  start(catalogue, 2);
  // Two complete activities, answered in the order of the fields in a database line, and the
  // beginning of a third. The third call must turn away before reading, which leaves "Late\nnext"
  // in the reader.
  Reader in(
      "Swim\nLake\nu\nCold\n2012\n7\n"
      "Ski\nAlps\nw\nFast\n2013\n1\n"
      "Late\nnext");
  Writer out;
  Console console{in, out};
  EXPECT_EQ(catalogue.newActivity(console), adventureType::EntryResult::added);
  EXPECT_EQ(catalogue.newActivity(console), adventureType::EntryResult::added);
  EXPECT_EQ(catalogue.newActivity(console), adventureType::EntryResult::full);
  ASSERT_EQ(catalogue.count(), 2);
  // Adding moves only the count; the capacity stays what the user answered.
  EXPECT_EQ(catalogue.capacity(), 2);
  EXPECT_EQ(unread(in), "Late\nnext");
  EXPECT_EQ(savedText(catalogue), "2\nSwim|Lake|u|Cold|2012|7\nSki|Alps|w|Fast|2013|1\n");
}

TEST_F(NewCatalogue, InputEndedAddsNothing) {
  // The list holds plain character pointers, so each round makes a string of its own. The second
  // input answers five of the six questions and ends before the month, the latest point at which
  // the dialogue can run dry.
  for (const std::string input : {"", "T\nL\nu\nD\n2012\n"}) {
    SCOPED_TRACE("input: " + input);
    adventureType catalogue;
    // A new catalogue for each round, with room for 3, so that the result cannot be 'full'.
    start(catalogue, 3);
    Reader in(input);
    Writer out;
    Console console{in, out};
    EXPECT_EQ(catalogue.newActivity(console), adventureType::EntryResult::inputEnded);
    EXPECT_EQ(catalogue.count(), 0);
    // The slot offered to the dialogue is counted only once it is filled, so a half-answered
    // activity does not reach the saved text.
    EXPECT_EQ(savedText(catalogue), "0\n");
  }
}

TEST(AdventureLoadFile, AnnouncesTheCountAndSetsTheCapacity) {
  struct Case {
    std::string text;
    std::string announcement;
    std::int32_t count;
  };
  // The word is singular for 1 only, so 0 takes "entries". The announced number, the count and the
  // capacity all agree after a load that succeeds.
  const std::vector<Case> cases = {
      {"0\n", "Loading 0 entries.\n", 0},
      {"1\nA|a|s|x|1|1\n", "Loading 1 entry.\n", 1},
      {"2\nA|a|s|x|1|1\nB|b|f|y|2|2\n", "Loading 2 entries.\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    adventureType catalogue;
    Writer out;
    const Status status = loadFrom(catalogue, c.text, out);
    ASSERT_TRUE(status.isOk()) << status.message();
    EXPECT_EQ(out.text(), c.announcement);
    EXPECT_EQ(catalogue.count(), c.count);
    EXPECT_EQ(catalogue.capacity(), c.count);
  }
}

TEST(AdventureLoadFile, AnnouncesBeforeTheRecordsAreChecked) {
  adventureType catalogue;
  Writer out;
  // The count line is good and passes startLoad(), so the announcement says 3; only then does
  // reading the records find that just one is there.
  EXPECT_FALSE(loadFrom(catalogue, "3\nA|a|s|x|1|1\n", out).isOk());
  EXPECT_EQ(out.text(), "Loading 3 entries.\n");
}

TEST(AdventureLoadFile, NamesTheFileInErrors) {
  adventureType catalogue;
  Writer out;
  // Refused while the count line is read, so loadRecords() is not reached and nothing is
  // announced. The name given here must appear at both places of the message instead of the usual
  // database.txt.
  const Status status = loadFrom(catalogue, "x\n", out, "other.txt");
  EXPECT_EQ(status.message(),
            "other.txt:1: expected the number of entries, found \"x\"; other.txt was left as it is: correct "
            "line 1");
  EXPECT_EQ(out.text(), "");
}

TEST(AdventureSaveFile, RoundTrip) {
  struct Case {
    const char* name;
    std::string text;
  };
  // The longest text that is kept whole; a longer one is cut on loading and could not come back
  // unchanged.
  const std::string t127(127, 't');
  // All of these are already in the form a save writes, so they must return byte for byte: both
  // ends of the 32-bit range, empty texts, an unknown season, and blanks, a tab and a carriage
  // return inside texts, which are not trimmed.
  const std::vector<Case> cases = {
      {"empty", "0\n"},
      {"plain", "2\nSwim|Lake|u|Cold water|2012|7\nBloom|Garden|s|Tulips|2013|4\n"},
      {"extremes", "1\n" + t127 + "|" + t127 + "|w|" + t127 + "|-2147483648|2147483647\n"},
      {"empty texts and odd season", "1\n||X||0|-5\n"},
      {"blanks inside texts", "1\n  a b  | \t |f|\r|1|1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    adventureType first;
    load(first, c.text);
    const std::string saved = savedText(first);
    // Compared with the input before the second load, since comparing two saves alone would miss a
    // change made the same way both times.
    EXPECT_EQ(saved, c.text);
    adventureType second;
    load(second, saved);
    ASSERT_EQ(second.count(), first.count());
    EXPECT_EQ(savedText(second), saved);
  }
}

TEST(AdventureSaveFile, TolerantInputSavesInItsPlainForm) {
  // Several tolerated deviations at once: words after the count, blanks before the season and the
  // numbers, "summer" read as 's', "2012abc" as 2012, a carriage return after the month, "+3" as
  // 3, a seventh field and blank lines at the end. Of the 200 characters of the location 127 are
  // kept and 73 dropped.
  const std::string tolerant =
      "2 entries\n"
      "Swim|Lake| \tsummer|Cold|  2012abc|\t7\r\n"
      "Ski|" +
      std::string(200, 'a') + "|w|Fast|+3|4|extra\n\n  \n";
  adventureType first;
  load(first, tolerant);
  const std::string saved = savedText(first);
  EXPECT_EQ(saved, "2\nSwim|Lake|s|Cold|2012|7\nSki|" + std::string(127, 'a') + "|w|Fast|3|4\n");
  // The plain form is stable: loading what was saved and saving again changes nothing more.
  adventureType second;
  load(second, saved);
  EXPECT_EQ(savedText(second), saved);
}

}  // namespace

namespace {

// Whether the file is known to be in the saved form, which a session that
// adds nothing leaves untouched: anything a save would write otherwise is not.
TEST_F(NewCatalogue, KnowsTheSavedForm) {
  struct Case {
    const char* name;
    std::string text;
    bool savedForm;
  };
  // Three records of different lengths, so that a deviation can stand in the middle one, in the
  // last one or outside them all.
  const std::string lines = "A|a|s|x|1|1\nBb|bb|u|yy|22|12\nC|c|w|z|-3|3\n";
  // Each text that is not in the saved form still means the same catalogue and differs only in its
  // bytes: a blank, a zero, a sign, an extra or a missing line end. The sign on the middle year
  // shows that looking at the last record alone is not enough.
  const std::vector<Case> cases = {
      {"saved form", "3\n" + lines, true},
      {"a blank before the last year", "3\nA|a|s|x|1|1\nBb|bb|u|yy|22|12\nC|c|w|z| -3|3\n", false},
      {"a leading zero in the last month", "3\nA|a|s|x|1|1\nBb|bb|u|yy|22|12\nC|c|w|z|-3|03\n", false},
      {"a sign on the middle year", "3\nA|a|s|x|1|1\nBb|bb|u|yy|+22|12\nC|c|w|z|-3|3\n", false},
      {"a sign on the count", "+3\n" + lines, false},
      {"an empty line at the end", "3\n" + lines + "\n", false},
      {"no line end at the end", "3\n" + lines.substr(0, lines.size() - 1), false},
  };
  ASSERT_EQ(::chdir(folder_.c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(path("database.txt"), c.text, 0644);
    adventureType catalogue;
    // Nothing to read, because a file that is found asks no question. If it were not found, the
    // capacity question would meet the end of the input and the load would be refused.
    Reader in(std::string_view{});
    Writer out;
    Console console{in, out};
    DatabaseFile database;
    const Status status = catalogue.loadActivities(console, database, [](const std::string&) {});
    ASSERT_TRUE(status.isOk()) << status.message();
    // Holds for every case, so the flag below is the only thing that tells them apart.
    EXPECT_EQ(savedText(catalogue), "3\n" + lines);
    // Read from the object that did the load, and only after the load has come to its end: the
    // blank line or missing line end in two of the cases lies behind the last record.
    EXPECT_EQ(database.known().inSavedForm, c.savedForm);
  }
  ASSERT_EQ(::chdir("/"), 0);
}

// database.txt as the catalogue reads it: what is tolerated, and what is
// refused with which message.

std::string repeat(char c, std::size_t count) { return std::string(count, c); }

// The message of a file refused at 'line', which the user is to correct.
std::string refusedAt(std::int64_t line, const std::string& what) {
  return "database.txt:" + std::to_string(line) + ": " + what +
         "; database.txt was left as it is: correct line " + std::to_string(line);
}

// Outlives the catalogue, which is gone when loadText() returns, so it carries the results as text
// and numbers.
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
  Writer out;
  Status status = loadFrom(catalogue, text, out, "database.txt", block);
  Writer saved;
  // Also runs after a refusal. If the count line was at fault there is no storage, and a null
  // pointer goes in with a count of 0; if a record was, the ones read before it are written.
  writeDatabase(catalogue.records(), catalogue.count(), saved);
  return {std::move(status), saved.text(), catalogue.capacity()};
}

TEST(DatabaseLoad, ToleratesWhatItAlwaysHas) {
  struct Case {
    const char* name;
    std::string text;
    std::string saved;  // the records as the catalogue writes them back
  };
  // The longest text kept whole. One of 128 loses its last character, and one of 227 loses 100. A
  // cut does not split a UTF-8 character: after 126 x's the two bytes of the next character would
  // straddle the limit, so only the 126 are kept.
  const std::string x127 = repeat('x', 127);
  // Up to 100 characters may follow the count, the season, the year or the month and are dropped;
  // 101 are refused in the test below. Numbers are decimal and come back in their shortest form:
  // 0012 as 12, -08 as -8, -0 as 0. Texts keep their blanks, while those before a season or a
  // number go.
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
    // Blocks of one byte put every line end and every two-byte character across the edge of a
    // block, where a reader that expects a whole line in one piece would go wrong.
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
    // A string with its own length, because one case has a zero byte inside: its 16 bytes are
    // counted out, as a plain literal would end at that byte.
    std::string text;
    // The whole message, including what it quotes from the file. Quotes, backslashes and
    // unprintable bytes are quoted as hexadecimal escapes, so a double quote reads \x22, and a
    // text of 50 characters is cut to 40 followed by "...".
    std::string message;
  };
  // A good record line, to surround the broken part, so that only that part can be the reason for
  // the refusal.
  const std::string rec = "T|L|s|D|1|2\n";
  const std::vector<Case> cases = {
      // The count line.
      {"empty file", "", refusedAt(1, "expected the number of entries, found the end of the file")},
      {"only blank lines", "\n\n", refusedAt(1, "expected the number of entries, found only blank lines")},
      {"one blank line without its end", " \t",
       refusedAt(1, "expected the number of entries, found only blank lines")},
      // A text holds no zero byte, which would end it.
      {"zero byte in a text", std::string("1\nT\0t|L|s|D|1|2\n", 16),
       refusedAt(2, "expected a title without a zero byte, found one")},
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
       "database.txt:3: a blank line between records; database.txt was left as it is: remove line 3"},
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
      // Compared for both block sizes, so the whole-line read and the field-by-field read must
      // give the same line and the same reason.
      EXPECT_EQ(loaded.status.message(), c.message);
    }
  }
}

TEST(DatabaseLoad, HugeCountOverOneRecordIsRefusedAtOnce) {
  // Room for 2147483647 records would be tens of gigabytes: the count alone
  // must not decide how much is set aside.
  const auto start = std::chrono::steady_clock::now();
  // When mayHold() turns the count down, loadRecords() makes no storage and reads into a single
  // spare record. The first read succeeds and the second finds no line, so the user is told of the
  // wrong count and not of a lack of memory.
  const Loaded loaded = loadText("2147483647\nT|L|s|D|1|2\n");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(loaded.status.message(),
            "database.txt:1: the count says 2147483647 activities, but 1 line follows; database.txt was left "
            "as it is: correct the count on line 1 or the lines after it");
  // The message would be the same if the storage had been made first, so only the time can tell:
  // an array of that size would have to construct each of its 2147483647 records.
  EXPECT_LT(took, std::chrono::seconds(2));
}

}  // namespace
