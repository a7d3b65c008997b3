// End-to-end tests of the listing's display: control characters stored in a
// text never reach a terminal; through a pipe every byte is as stored.

#include <optional>
#include <string>
#include <vector>

#include "dialogue.h"
#include "gtest/gtest.h"
#include "process.h"
#include "terminal.h"

namespace {

// Lists the catalogue 'database' at a terminal started with 'options', and
// quits; returns the screen from the listing's heading on. The file stays
// as it was.
std::string listedAtTerminal(const std::string& database, const TerminalOptions& options) {
  const TempFolder folder;
  folder.write("database.txt", database);
  TerminalSession terminal(folder.path(), options);
  EXPECT_TRUE(terminal.waitFor(MENU_LAST_LINE)) << terminal.screen();
  EXPECT_TRUE(terminal.waitUntilReading());
  terminal.type("a\r");
  EXPECT_TRUE(terminal.waitFor("Latest date: 8/2012"));
  EXPECT_TRUE(terminal.waitFor(MENU_LAST_LINE));
  EXPECT_TRUE(terminal.waitUntilReading());
  terminal.type("q\r");
  EXPECT_EQ(terminal.wait(), 0);
  EXPECT_EQ(folder.read("database.txt"), database);
  const std::string& screen = terminal.screen();
  const std::size_t start = screen.find("-= Activities =-");
  return start == std::string::npos ? screen : screen.substr(start);
}

// A text may hold anything but "|" and the line end, escape sequences too. On
// a terminal none of them may reach it; through a pipe every byte is as stored.
TEST(QuimbrelSafeListing, ListingKeepsControlCharactersFromTheTerminal) {
  const std::string title = "\x1b]0;pwned\x07Title";
  const std::string location =
      "\xc2\x9b"
      "31mPlace\tand caf\xc3\xa9";
  const std::string description =
      "Wipe\x1b[2J\x9b"
      "0m\x7f";
  const TempFolder folder;
  const std::string database = "1\n" + title + "|" + location + "|s|" + description + "|2012|8\n";
  folder.write("database.txt", database);

  const RunResult piped = runProgram(folder.path(), "a\nq\n");
  EXPECT_EQ(piped.status, 0);
  EXPECT_NE(piped.out.find("Name:        " + title + "\nLocation:    " + location +
                           "\nDescription: " + description + "\n"),
            std::string::npos);

  TerminalSession terminal(folder.path());
  ASSERT_TRUE(terminal.waitFor(MENU_LAST_LINE));
  terminal.type("a\r");
  ASSERT_TRUE(terminal.waitFor("Latest date: 8/2012"));
  terminal.type("q\r");
  EXPECT_EQ(terminal.wait(), 0);
  const std::string& screen = terminal.screen();
  const std::size_t start = screen.find("-= Activities =-");
  const std::size_t end = screen.find("Latest date: 8/2012");
  ASSERT_NE(start, std::string::npos);
  const std::string listing = screen.substr(start, end - start);
  EXPECT_EQ(listing.find_first_of("\x1b\x07\x7f\x9b"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Name:        ^[]0;pwned^GTitle\r\n"
                         "Location:    <U+009B>31mPlace\tand caf\xc3\xa9\r\n"
                         "Description: Wipe^[[2J\\x9b0m^?\r\n"),
            std::string::npos)
      << listing;
  EXPECT_EQ(folder.read("database.txt"), database);
}

// The listing shows the characters of the terminal's set whole, in whichever
// set the locale names, and only what is no printable character visibly. At
// a UTF-8 terminal, a byte that is no part of a character (a Latin-1 "\xe2")
// shows where it is. In the C locale the terminal is taken for one of UTF-8:
// "€" (E2 82 AC) holds a byte that a terminal of single bytes would take for
// a control; but a character holding a byte that starts a control sequence
// there ("Û", C3 9B) is shown by its code. In GB18030, ordinary characters
// have second bytes from 0x30 up, 0x80 to 0x9F among them.
TEST(QuimbrelSafeListing, ListingShowsTheLocalesCharactersWhole) {
  struct Case {
    const char* input;  // nullptr: a locale that needs no making
    const char* charmap;
    std::string title;
    std::string shown;
  };
  const std::string title =
      "5\xe2\x82\xac caf\xc3\xa9 \xc3\x9b"
      "2J ch\xe2taignes\x1b[2J\x9b";
  const std::vector<Case> cases = {
      {nullptr, "C", title, "5\xe2\x82\xac caf\xc3\xa9 <U+00DB>2J ch\\xe2taignes^[[2J\\x9b"},
      {nullptr, "C.UTF-8", title,
       "5\xe2\x82\xac caf\xc3\xa9 \xc3\x9b"
       "2J ch\\xe2taignes^[[2J\\x9b"},
      // 我們的國家 Ärger, then a byte that starts no character.
      {"zh_CN", "GB18030", "\xce\xd2\x82\x83\xb5\xc4\x87\xf8\xbc\xd2 \x81\x30\x87\x32rger\x1b[2J\x80",
       "\xce\xd2\x82\x83\xb5\xc4\x87\xf8\xbc\xd2 \x81\x30\x87\x32rger^[[2J\\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charmap);
    TerminalOptions options;
    if (c.input == nullptr) {
      options.environment.emplace_back("LC_ALL", c.charmap);
    } else {
      std::string why;
      const std::optional<std::string> locales = madeLocale(c.input, c.charmap, why);
      if (!locales) {
        GTEST_SKIP() << why;
      }
      options.environment.emplace_back("LOCPATH", *locales);
      options.environment.emplace_back("LC_ALL", std::string(c.input) + "." + c.charmap);
    }
    const std::string listing = listedAtTerminal("1\n" + c.title + "|place|w|d|2012|8\n", options);
    EXPECT_NE(listing.find("Name:        " + c.shown + "\r\nLocation:    place\r\n"), std::string::npos)
        << listing;
  }
}

// On a system without C.UTF-8, the locale the user names cannot be loaded,
// and the program runs in the C one: the terminal is still taken for one of
// UTF-8, and nothing that starts a control sequence on a terminal of single
// bytes reaches it.
TEST(QuimbrelSafeListing, WithoutTheSystemsLocalesControlStartsStayHidden) {
  std::string why;
  if (!systemLocalesCanBeHidden(why)) {
    GTEST_SKIP() << why;
  }
  TerminalOptions options;
  options.withoutSystemLocales = true;
  options.environment.emplace_back("LC_ALL", "C.UTF-8");
  options.unset.emplace_back("LOCPATH");
  const std::string listing = listedAtTerminal(
      "1\n5\xe2\x82\xac caf\xc3\xa9 \xc3\x9b"
      "2J \xc3\x9d"
      "0;x\x07|place|w|d|2012|8\n",
      options);
  EXPECT_NE(listing.find("Name:        5\xe2\x82\xac caf\xc3\xa9 <U+00DB>2J <U+00DD>0;x^G\r\n"),
            std::string::npos)
      << listing;
}

}  // namespace
