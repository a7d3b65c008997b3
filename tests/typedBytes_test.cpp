// End-to-end tests of the bytes typed at a terminal, in any locale: they are
// stored as typed, and none of them acts as a key.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dialogue.h"
#include "gtest/gtest.h"
#include "process.h"
#include "terminal.h"

namespace {

// Bytes that are no character of the terminal's set (Latin-1 at a UTF-8
// terminal), alone or cutting a character short, are stored as typed.
TEST(QuimbrelTypedBytes, BytesOutsideTheCharacterSetAreKept) {
  const TempFolder folder;
  TerminalOptions options;
  options.environment.emplace_back("LC_ALL", "C.UTF-8");
  TerminalSession terminal(folder.path(), options);
  startNewDatabase(terminal, "1");
  // The bytes at the ends of the range, 0x80 and 0xFF, and a C1 control,
  // which would act as a key.
  typeActivity(terminal, {"caf\xe9\x80", "\xe9t\xe9 \xc3\xa9", "u", "\xff\xfe\xc2\x88", "2012", "8"});
  terminal.type("q\r");
  EXPECT_EQ(terminal.wait(), 0);
  EXPECT_EQ(folder.read("database.txt"), "1\ncaf\xe9\x80|\xe9t\xe9 \xc3\xa9|u|\xff\xfe\xc2\x88|2012|8\n");
}

// In a locale of single bytes (Latin-1) at a terminal that sends UTF-8, the
// bytes stored are those typed, and none acts as a key (0x88, the second byte
// of "ň", is Meta-Backspace there). A listing shows every byte 0x80 to 0x9F
// visibly, even inside a UTF-8 character, since such a terminal would take it
// for a control.
TEST(QuimbrelTypedBytes, SingleByteLocaleKeepsTheBytesTyped) {
  std::string why;
  const std::optional<std::string> locales = latin1Locales(why);
  if (!locales) {
    GTEST_SKIP() << why;
  }
  const std::string title = "Plze\xc5\x88 \xe2\x80\x9cok\xe2\x80\x9d 5\xe2\x82\xac";
  const std::string location = "\x80\x88\x9f\xa0\xe9\xff";
  const TempFolder folder;
  TerminalOptions options;
  options.environment.emplace_back("LOCPATH", *locales);
  options.environment.emplace_back("LC_ALL", "en_US.ISO-8859-1");
  TerminalSession terminal(folder.path(), options);
  startNewDatabase(terminal, "1");
  typeActivity(terminal, {title, location, "u", "d", "2012", "8"});
  terminal.type("a\r");
  ASSERT_TRUE(terminal.waitFor("Latest date: 8/2012"));
  ASSERT_TRUE(terminal.waitFor(MENU_LAST_LINE));
  ASSERT_TRUE(terminal.waitUntilReading());
  terminal.type("q\r");
  EXPECT_EQ(terminal.wait(), 0);
  EXPECT_EQ(folder.read("database.txt"), "1\n" + title + "|" + location + "|u|d|2012|8\n");
  const std::string& screen = terminal.screen();
  const std::size_t listing = screen.find("-= Activities =-");
  ASSERT_NE(listing, std::string::npos);
  EXPECT_NE(screen.find("Name:        Plze\xc5\\x88 \xe2\\x80\\x9cok\xe2\\x80\\x9d 5\xe2\\x82\xac\r\n"
                        "Location:    \\x80\\x88\\x9f\xa0\xe9\xff\r\n",
                        listing),
            std::string::npos)
      << screen.substr(listing);
}

// In multibyte locales other than UTF-8, the bytes stored are those typed:
// GB18030's four-byte codes, whose second and fourth bytes are ASCII digits
// (cut short too), and Big5-HKSCS codes that decode to two characters, with
// the Enter after one.
TEST(QuimbrelTypedBytes, MultibyteLocalesKeepTheBytesTyped) {
  SKIP_WITHOUT_LINE_EDITING();
  struct Case {
    const char* input;
    const char* charmap;
    std::string title;
    std::string location;
  };
  const std::vector<Case> cases = {
      {"zh_CN", "GB18030",
       "a\x81\x30\x81\x30"
       "b\x95\x32\x82\x36"
       "c\x81\x30x",
       "\x81\x30"},
      {"zh_HK", "BIG5-HKSCS",
       "\x88\x62\x88\x64"
       "a\x88\xa3\x88\xa5",
       "\x88\x62"},
  };
  for (const auto& locale : cases) {
    SCOPED_TRACE(locale.charmap);
    std::string why;
    const std::optional<std::string> locales = madeLocale(locale.input, locale.charmap, why);
    if (!locales) {
      GTEST_SKIP() << why;
    }
    const TempFolder folder;
    TerminalOptions options;
    options.environment.emplace_back("LOCPATH", *locales);
    options.environment.emplace_back("LC_ALL", std::string(locale.input) + "." + locale.charmap);
    TerminalSession terminal(folder.path(), options);
    startNewDatabase(terminal, "1");
    typeActivity(terminal, {locale.title, locale.location, "u", "d", "2012", "8"});
    terminal.type("q\r");
    EXPECT_EQ(terminal.wait(), 0);
    EXPECT_EQ(folder.read("database.txt"), "1\n" + locale.title + "|" + locale.location + "|u|d|2012|8\n");
  }
}

// A character that the C library does not count as printable (one assigned
// after its tables, or none yet) is shown by the editor as one character, not
// as the bytes that make it, and stored as typed.
TEST(QuimbrelTypedBytes, UnprintableCharactersAreShownAsCharacters) {
  SKIP_WITHOUT_LINE_EDITING();
  const std::string title =
      "a\xf0\x9f\xab\xa8"
      "b\xf3\xb0\x80\x80"
      "c";
  const TempFolder folder;
  TerminalSession terminal(folder.path());
  startNewDatabase(terminal, "1");
  typeActivity(terminal, {title, "l", "u", "d", "2012", "8"});
  terminal.type("q\r");
  EXPECT_EQ(terminal.wait(), 0);
  EXPECT_EQ(folder.read("database.txt"), "1\n" + title + "|l|u|d|2012|8\n");
  EXPECT_EQ(terminal.screen().find("\\U+DC"), std::string::npos) << terminal.screen();
}

// A zero byte (Ctrl-Space) typed in the middle of a word goes into nothing:
// the line on the screen is the word without it, not "^@", and a character
// that it splits is shown whole, not as the bytes before and after it.
TEST(QuimbrelTypedBytes, ZeroByteInAWordIsNotShown) {
  SKIP_WITHOUT_LINE_EDITING();
  const TempFolder folder;
  TerminalOptions options;
  options.environment.emplace_back("LC_ALL", "C.UTF-8");
  TerminalSession terminal(folder.path(), options);
  startNewDatabase(terminal, "1");
  askForTitle(terminal);
  terminal.type(std::string("ca\0f\xc3\0\xa9s", 8));
  ASSERT_TRUE(terminal.waitFor("caf\xc3\xa9s")) << terminal.screen();
  terminal.type("\r");
  ASSERT_TRUE(terminal.waitFor("Enter activity location:"));
  const std::string& screen = terminal.screen();
  const std::string typed = screen.substr(screen.rfind("Enter activity title:"));
  EXPECT_EQ(typed.find("^@"), std::string::npos) << typed;
  EXPECT_EQ(typed.find("\\U+DC"), std::string::npos) << typed;
  for (const auto& [answer, next] : std::vector<std::pair<std::string, std::string>>{{"l", "(W)inter"},
                                                                                     {"u", "description: "},
                                                                                     {"d", "Year"},
                                                                                     {"2012", "Month"},
                                                                                     {"8", MENU_LAST_LINE}}) {
    ASSERT_TRUE(terminal.waitUntilReading());
    terminal.type(answer + "\r");
    ASSERT_TRUE(terminal.waitFor(next));
  }
  ASSERT_TRUE(terminal.waitUntilReading());
  terminal.type("q\r");
  EXPECT_EQ(terminal.wait(), 0);
  EXPECT_EQ(folder.read("database.txt"), "1\ncaf\xc3\xa9s|l|u|d|2012|8\n");
}

}  // namespace
