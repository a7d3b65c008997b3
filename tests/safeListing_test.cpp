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
// set the locale names, and only what is no printable character visibly. In
// the C locale the terminal is taken for one of UTF-8: "€" (E2 82 AC) holds a
// byte that a terminal of single bytes would take for a control. In GB18030,
// ordinary characters have second bytes from 0x30 up, 0x80 to 0x9F among
// them.
TEST(QuimbrelSafeListing, ListingShowsTheLocalesCharactersWhole) {
  struct Case {
    const char* input;  // nullptr: the C locale, which needs no making
    const char* charmap;
    std::string title;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {nullptr, "C", "5\xe2\x82\xac caf\xc3\xa9\x1b[2J\x9b", "5\xe2\x82\xac caf\xc3\xa9^[[2J\\x9b"},
      // 我們的國家 Ärger, then a byte that starts no character.
      {"zh_CN", "GB18030", "\xce\xd2\x82\x83\xb5\xc4\x87\xf8\xbc\xd2 \x81\x30\x87\x32rger\x1b[2J\x80",
       "\xce\xd2\x82\x83\xb5\xc4\x87\xf8\xbc\xd2 \x81\x30\x87\x32rger^[[2J\\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charmap);
    TerminalOptions options;
    if (c.input == nullptr) {
      options.environment.emplace_back("LC_ALL", "C");
    } else {
      std::string why;
      const std::optional<std::string> locales = madeLocale(c.input, c.charmap, why);
      if (!locales) {
        GTEST_SKIP() << why;
      }
      options.environment.emplace_back("LOCPATH", *locales);
      options.environment.emplace_back("LC_ALL", std::string(c.input) + "." + c.charmap);
    }
    const TempFolder folder;
    const std::string database = "1\n" + c.title + "|place|w|d|2012|8\n";
    folder.write("database.txt", database);
    TerminalSession terminal(folder.path(), options);
    ASSERT_TRUE(terminal.waitFor(MENU_LAST_LINE));
    terminal.type("a\r");
    ASSERT_TRUE(terminal.waitFor("Latest date: 8/2012"));
    ASSERT_TRUE(terminal.waitFor(MENU_LAST_LINE));
    ASSERT_TRUE(terminal.waitUntilReading());
    terminal.type("q\r");
    EXPECT_EQ(terminal.wait(), 0);
    EXPECT_NE(terminal.screen().find("Name:        " + c.shown + "\r\nLocation:    place\r\n"),
              std::string::npos)
        << terminal.screen();
    EXPECT_EQ(folder.read("database.txt"), database);
  }
}

}  // namespace
