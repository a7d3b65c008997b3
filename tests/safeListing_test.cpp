// End-to-end tests of the listing's display: control characters stored in a
// text never reach a terminal; through a pipe every byte is as stored.

#include <string>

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

}  // namespace
