// End-to-end tests of the program at a terminal: line editing, how listings
// show control characters, and the terminal's settings at the end.

#include <termios.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "process.h"
#include "terminal.h"

namespace {

// What the keys send on an xterm (TERM=xterm, as the harness sets it), and on
// the Linux console or tmux where they differ.
const std::string LEFT = "\x1b[D";
const std::string RIGHT = "\x1b[C";
const std::string UP = "\x1b[A";
const std::string DOWN = "\x1b[B";
const std::string HOME = "\x1b[H";
const std::string END = "\x1b[F";
const std::string CONSOLE_HOME = "\x1b[1~";
const std::string CONSOLE_END = "\x1b[4~";
const std::string DELETE = "\x1b[3~";
const std::string BACKSPACE = "\x7f";
const std::string CTRL_A = "\x01";
const std::string CTRL_D = "\x04";
const std::string CTRL_E = "\x05";
const std::string CTRL_K = "\x0b";
const std::string CTRL_U = "\x15";
const std::string CTRL_W = "\x17";
const std::string CTRL_V = "\x16";
const std::string CTRL_Z = "\x1a";
const std::string CTRL_BACKSLASH = "\x1c";
const std::string CTRL_SPACE("\0", 1);

// The keys, one after the other.
std::string keys(std::initializer_list<std::string_view> sequence) {
  std::string all;
  for (const std::string_view key : sequence) {
    all.append(key);
  }
  return all;
}

const std::string MENU_END = "(Q)uit and save changes";

// Answers the capacity question of a new database and waits for the menu's
// read.
void startNewDatabase(TerminalSession& terminal, const std::string& capacity) {
  ASSERT_TRUE(terminal.waitFor("How many entries maximum do you wish to create? "));
  ASSERT_TRUE(terminal.waitUntilReading());
  terminal.type(capacity + "\r");
  ASSERT_TRUE(terminal.waitFor(MENU_END));
  ASSERT_TRUE(terminal.waitUntilReading());
}

// Chooses "n" and waits until the editor reads the title.
void askForTitle(TerminalSession& terminal) {
  terminal.type("n\r");
  ASSERT_TRUE(terminal.waitFor("Enter activity title: "));
  ASSERT_TRUE(terminal.waitUntilReading());
}

// Chooses "n" and types each answer's keys, then Enter, once the editor reads
// at its prompt; waits for the menu's read after the last one.
void addActivity(TerminalSession& terminal, const std::vector<std::string>& answers) {
  const std::vector<std::string> prompts = {
      "Enter activity title: ",       "Enter activity location: ", "(W)inter",
      "Enter activity description: ", "Year (e.g. 2012): ",        "Month (e.g. 8): "};
  ASSERT_EQ(answers.size(), prompts.size());
  terminal.type("n\r");
  for (std::size_t i = 0; i < prompts.size(); ++i) {
    ASSERT_TRUE(terminal.waitFor(prompts[i])) << prompts[i];
    ASSERT_TRUE(terminal.waitUntilReading());
    terminal.type(answers[i] + "\r");
  }
  ASSERT_TRUE(terminal.waitFor(MENU_END));
  ASSERT_TRUE(terminal.waitUntilReading());
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
    ++found;
  }
  return found;
}

// The keys move in the line, delete and insert, and Up and Down recall earlier
// answers; a typed two-byte character is stored as typed, whatever the locale
// (the plain C one knows no such character).
TEST(QuimbrelTerminal, EditedAnswersAreStoredAsShown) {
  SKIP_WITHOUT_LINE_EDITING();
  for (const char* locale : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(std::string("LC_ALL=") + locale);
    const TempFolder folder;
    TerminalOptions options;
    options.environment.emplace_back("LC_ALL", locale);
    TerminalSession terminal(folder.path(), options);
    startNewDatabase(terminal, "1");
    // Earlier answers, newest first: "u", "harbour café quay", "Harbour café",
    // "n", "1".
    addActivity(terminal, {keys({"Harbx", BACKSPACE, "ur", LEFT, LEFT, "o", END, " caf\xc3\xa9"}),
                           keys({UP, HOME, DELETE, "h", END, " quay"}), "u",
                           keys({UP, UP, UP, DOWN, " walk"}), "2012", "8"});
    terminal.type("q\r");
    EXPECT_EQ(terminal.wait(), 0);
    EXPECT_EQ(folder.read("database.txt"),
              "1\nHarbour caf\xc3\xa9|harbour caf\xc3\xa9 quay|u|harbour caf\xc3\xa9 quay walk|2012|8\n");
    // The program leaves its prompts to the editor, which shows them once.
    EXPECT_EQ(count(terminal.screen(), "Enter activity title: "), 1U);
    EXPECT_EQ(count(terminal.screen(), "How many entries maximum do you wish to create? "), 1U);
  }
}

TEST(QuimbrelTerminal, EmacsKeysEditTheLine) {
  SKIP_WITHOUT_LINE_EDITING();
  struct Case {
    const char* name;
    std::string keys;
    std::string title;
  };
  const std::vector<Case> cases = {
      {"Ctrl-A goes to the start", keys({"bc", CTRL_A, "a"}), "abc"},
      {"Ctrl-E goes to the end", keys({"bc", CTRL_A, "a", CTRL_E, "d"}), "abcd"},
      {"Ctrl-K cuts to the end", keys({"abXYZ", LEFT, LEFT, LEFT, CTRL_K, "c"}), "abc"},
      {"Ctrl-U cuts back to the start", keys({"XYZabc", LEFT, LEFT, LEFT, CTRL_U}), "abc"},
      {"Ctrl-W cuts the word before", keys({"abc def", CTRL_W, "xyz"}), "abc xyz"},
      {"Backspace in the line", keys({"aXbc", LEFT, LEFT, BACKSPACE}), "abc"},
      {"Delete in the line", keys({"abXc", LEFT, LEFT, DELETE}), "abc"},
      {"Right", keys({"ac", LEFT, LEFT, RIGHT, "b"}), "abc"},
      {"Tab is typed as itself", "a\tb", "a\tb"},
      {"Home and End as a console sends them", keys({"c", HOME, "b", CONSOLE_HOME, "a", CONSOLE_END, "d"}),
       "abcd"},
  };
  const TempFolder folder;
  TerminalSession terminal(folder.path());
  startNewDatabase(terminal, std::to_string(cases.size()));
  for (const Case& c : cases) {
    addActivity(terminal, {c.keys, "l", "s", "d", "1", "1"});
  }
  terminal.type("q\r");
  ASSERT_EQ(terminal.wait(), 0);
  const std::string saved = folder.read("database.txt").value_or("");
  std::size_t line = saved.find('\n') + 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t end = saved.find('\n', line);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(saved.substr(line, end - line), c.title + "|l|s|d|1|1");
    line = end + 1;
  }
}

// Bytes that are no character of the terminal's set (Latin-1 at a UTF-8
// terminal), alone or cutting a character short, are stored as typed.
TEST(QuimbrelTerminal, BytesOutsideTheCharacterSetAreKept) {
  const TempFolder folder;
  TerminalOptions options;
  options.environment.emplace_back("LC_ALL", "C.UTF-8");
  TerminalSession terminal(folder.path(), options);
  startNewDatabase(terminal, "1");
  // The bytes at the ends of the range, 0x80 and 0xFF, and a C1 control,
  // which would act as a key.
  addActivity(terminal, {"caf\xe9\x80", "\xe9t\xe9 \xc3\xa9", "u", "\xff\xfe\xc2\x88", "2012", "8"});
  terminal.type("q\r");
  EXPECT_EQ(terminal.wait(), 0);
  EXPECT_EQ(folder.read("database.txt"), "1\ncaf\xe9\x80|\xe9t\xe9 \xc3\xa9|u|\xff\xfe\xc2\x88|2012|8\n");
}

TEST(QuimbrelTerminal, CtrlDOnAnEmptyLineEndsTheInput) {
  const TempFolder folder;
  TerminalSession terminal(folder.path());
  startNewDatabase(terminal, "1");
  terminal.type(CTRL_D);
  EXPECT_EQ(terminal.wait(), 0);
  EXPECT_EQ(folder.read("database.txt"), "0\n");
}

// Closing the terminal while the editor reads ends the input: the activity
// being typed is dropped and the catalogue saved.
TEST(QuimbrelTerminal, HangUpWhileEditingEndsTheInput) {
  const TempFolder folder;
  TerminalSession terminal(folder.path());
  startNewDatabase(terminal, "1");
  askForTitle(terminal);
  terminal.type("ab");
  ASSERT_TRUE(terminal.waitFor("ab"));
  terminal.hangUp();
  EXPECT_NE(terminal.wait(), -1);
  EXPECT_EQ(folder.read("database.txt"), "0\n");
}

// With standard output elsewhere, the editor could not show the line: the
// terminal's own line mode serves, and the output is as through a pipe.
TEST(QuimbrelTerminal, OutputElsewhereIsAsThroughAPipe) {
  const TempFolder folder;
  TerminalOptions options;
  options.outputFile = folder.file("out");
  TerminalSession terminal(folder.path(), options);
  terminal.type("1\rn\rHarbour\rQuay\ru\rWalk\r2012\r8\ra\rq\r");
  EXPECT_EQ(terminal.wait(), 0);
  const std::string saved = folder.read("database.txt").value_or("");
  EXPECT_EQ(saved, "1\nHarbour|Quay|u|Walk|2012|8\n");

  const TempFolder piped;
  const RunResult expected = runProgram(piped.path(), "1\nn\nHarbour\nQuay\nu\nWalk\n2012\n8\na\nq\n");
  EXPECT_EQ(folder.read("out"), expected.out);
}

// A text may hold anything but "|" and the line end, escape sequences too. On
// a terminal none of them may reach it; through a pipe every byte is as stored.
TEST(QuimbrelTerminal, ListingKeepsControlCharactersFromTheTerminal) {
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
  ASSERT_TRUE(terminal.waitFor(MENU_END));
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

// However the program ends while the editor holds the terminal, the terminal
// is left as the program found it, even when that is not the usual setup.
TEST(QuimbrelTerminal, TerminalIsLeftAsFound) {
  struct Case {
    const char* name;
    std::string key;
    int status;
  };
  // SIGTERM saves: the file is there at the end. Ctrl-C and Ctrl-\ save
  // nothing, and end the program as their signals would.
  for (const Case& c : {Case{"Ctrl-C", "\x03", endedBy(SIGINT)}, Case{"SIGTERM", "", 0},
                        Case{"Ctrl-\\", CTRL_BACKSLASH, endedBy(SIGQUIT)}}) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    TerminalOptions options;
    options.localModesOff = ECHOCTL | IEXTEN;
    TerminalSession terminal(folder.path(), options);
    startNewDatabase(terminal, "1");
    askForTitle(terminal);
    terminal.type("ab");
    ASSERT_TRUE(terminal.waitFor("ab"));
    if (c.key.empty()) {
      terminal.signal(SIGTERM);
    } else {
      terminal.type(c.key);
    }
    EXPECT_EQ(terminal.wait(), c.status);
    EXPECT_EQ(folder.read("database.txt").has_value(), c.status == 0);
    const termios now = terminal.settings();
    const termios& found = terminal.foundSettings();
    EXPECT_EQ(now.c_iflag, found.c_iflag);
    EXPECT_EQ(now.c_oflag, found.c_oflag);
    EXPECT_EQ(now.c_cflag, found.c_cflag);
    EXPECT_EQ(now.c_lflag, found.c_lflag);
    for (std::size_t i = 0; i < NCCS; ++i) {
      EXPECT_EQ(now.c_cc[i], found.c_cc[i]) << "c_cc[" << i << "]";
    }
  }
}

// Ctrl-Space sends a zero byte: it ends nothing, at an empty answer or in
// one. The editor leaves it out of the answer; without the editor, the
// terminal hands it on as a byte of the line, as a pipe would.
TEST(QuimbrelTerminal, ZeroByteEndsNothing) {
  const TempFolder folder;
  TerminalSession terminal(folder.path());
  startNewDatabase(terminal, "1");
  addActivity(terminal, {keys({CTRL_SPACE, "a", CTRL_SPACE, "b"}), "l", "s", "d", "1", "1"});
  terminal.type("q\r");
  EXPECT_EQ(terminal.wait(), 0);
  const std::string title = LineEditor::LINE_EDITING_BUILT ? "ab" : std::string("\0a\0b", 4);
  EXPECT_EQ(folder.read("database.txt"), "1\n" + title + "|l|s|d|1|1\n");
}

// A line end typed as a character, after Ctrl-V, neither splits the answer
// nor goes into it: only Enter ends it.
TEST(QuimbrelTerminal, QuotedLineEndsGoIntoNoAnswer) {
  SKIP_WITHOUT_LINE_EDITING();
  const TempFolder folder;
  TerminalSession terminal(folder.path());
  startNewDatabase(terminal, "1");
  addActivity(terminal,
              {keys({"abc", CTRL_V, "\r", "def"}), keys({"gh", CTRL_V, "\n", "ij"}), "s", "d", "1", "1"});
  terminal.type("q\r");
  EXPECT_EQ(terminal.wait(), 0);
  EXPECT_EQ(folder.read("database.txt"), "1\nabcdef|ghij|s|d|1|1\n");
}

// With a terminal type the system does not know, or none, nothing but the
// program's own dialogue reaches the screen, and answers are still taken.
TEST(QuimbrelTerminal, UnknownTerminalTypeShowsNoLibraryMessage) {
  for (const bool unset : {false, true}) {
    SCOPED_TRACE(unset ? "TERM unset" : "TERM=nonesuch");
    const TempFolder folder;
    TerminalOptions options;
    if (unset) {
      options.environment.clear();
      options.unset.emplace_back("TERM");
    } else {
      options.environment = {{"TERM", "nonesuch"}};
    }
    TerminalSession terminal(folder.path(), options);
    startNewDatabase(terminal, "1");
    addActivity(terminal, {"Harbour", "Quay", "u", "Walk", "2012", "8"});
    terminal.type("q\r");
    EXPECT_EQ(terminal.wait(), 0);
    EXPECT_EQ(folder.read("database.txt"), "1\nHarbour|Quay|u|Walk|2012|8\n");
    EXPECT_EQ(terminal.screen().find("terminal"), std::string::npos) << terminal.screen();
    EXPECT_EQ(terminal.screen().find("nonesuch"), std::string::npos) << terminal.screen();
  }
}

// In a locale of single bytes (Latin-1) at a terminal that sends UTF-8, the
// bytes stored are those typed, and none acts as a key (0x88, the second byte
// of "ň", is Meta-Backspace there). A listing shows every byte 0x80 to 0x9F
// visibly, even inside a UTF-8 character, since such a terminal would take it
// for a control.
TEST(QuimbrelTerminal, SingleByteLocaleKeepsTheBytesTyped) {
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
  addActivity(terminal, {title, location, "u", "d", "2012", "8"});
  terminal.type("a\r");
  ASSERT_TRUE(terminal.waitFor("Latest date: 8/2012"));
  ASSERT_TRUE(terminal.waitFor(MENU_END));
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
TEST(QuimbrelTerminal, MultibyteLocalesKeepTheBytesTyped) {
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
    addActivity(terminal, {locale.title, locale.location, "u", "d", "2012", "8"});
    terminal.type("q\r");
    EXPECT_EQ(terminal.wait(), 0);
    EXPECT_EQ(folder.read("database.txt"), "1\n" + locale.title + "|" + locale.location + "|u|d|2012|8\n");
  }
}

// A character that the C library does not count as printable (one assigned
// after its tables, or none yet) is shown by the editor as one character, not
// as the bytes that make it, and stored as typed.
TEST(QuimbrelTerminal, UnprintableCharactersAreShownAsCharacters) {
  SKIP_WITHOUT_LINE_EDITING();
  const std::string title =
      "a\xf0\x9f\xab\xa8"
      "b\xf3\xb0\x80\x80"
      "c";
  const TempFolder folder;
  TerminalSession terminal(folder.path());
  startNewDatabase(terminal, "1");
  addActivity(terminal, {title, "l", "u", "d", "2012", "8"});
  terminal.type("q\r");
  EXPECT_EQ(terminal.wait(), 0);
  EXPECT_EQ(folder.read("database.txt"), "1\n" + title + "|l|u|d|2012|8\n");
  EXPECT_EQ(terminal.screen().find("\\U+DC"), std::string::npos) << terminal.screen();
}

// Ctrl-D typed while the terminal is still in its own line mode, before the
// editor reads (here while a long listing waits for the screen), ends the
// input all the same.
TEST(QuimbrelTerminal, CtrlDTypedAheadEndsTheInput) {
  std::string database = "2000\n";
  for (int i = 0; i < 2000; ++i) {
    database += "A title long enough to fill the screen|A place|s|A description as long|2012|8\n";
  }
  const TempFolder folder;
  folder.write("database.txt", database);
  TerminalSession terminal(folder.path());
  ASSERT_TRUE(terminal.waitFor(MENU_END));
  ASSERT_TRUE(terminal.waitUntilReading());
  terminal.type("a\r");
  // The listing, far more than the terminal holds unread, waits for the
  // screen: the editor has given the terminal back its line mode.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((terminal.settings().c_lflag & ICANON) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(terminal.settings().c_lflag & ICANON, 0U);
  terminal.type(CTRL_D);
  EXPECT_EQ(terminal.wait(), 0);
  EXPECT_EQ(folder.read("database.txt"), database);
}

// Lines typed before the program reads, while the terminal is still in its
// own line mode, are answers as the terminal edited them: Ctrl-D after
// several of them ends the input, and a line end typed as a character
// (Ctrl-V Enter) goes into no answer.
TEST(QuimbrelTerminal, LinesTypedAheadAreAnswersAsTyped) {
  struct Case {
    std::string keys;
    std::string saved;
  };
  const std::vector<Case> cases = {
      {"5\ra\r" + CTRL_D, "0\n"},
      // Without the editor, the line is as the terminal hands it on.
      {"1\rn\rab" + CTRL_V + "\rcd\rl\rs\rd\r1\r1\rq\r",
       LineEditor::LINE_EDITING_BUILT ? "1\nabcd|l|s|d|1|1\n" : "1\nab\rcd|l|s|d|1|1\n"},
  };
  for (const auto& typed : cases) {
    SCOPED_TRACE(typed.saved);
    const TempFolder folder;
    TerminalOptions options;
    options.typedAhead = typed.keys;
    TerminalSession terminal(folder.path(), options);
    EXPECT_EQ(terminal.wait(), 0) << terminal.screen();
    EXPECT_EQ(folder.read("database.txt"), typed.saved) << terminal.screen();
  }
}

// A stop signal that gives up a line being typed leaves it as it was, and
// what the program says next starts on a line of its own.
TEST(QuimbrelTerminal, LineGivenUpByASignalIsEnded) {
  SKIP_WITHOUT_LINE_EDITING();
  const TempFolder folder;
  TerminalSession terminal(folder.path());
  startNewDatabase(terminal, "1");
  askForTitle(terminal);
  terminal.type("abc" + LEFT + LEFT);
  ASSERT_TRUE(terminal.waitFor("abc"));
  // Time for Left's sequences to reach the editor; the test holds either way.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  terminal.signal(SIGTERM);
  EXPECT_EQ(terminal.wait(), 0);
  const std::string& screen = terminal.screen();
  const std::size_t end = screen.rfind("abc");
  ASSERT_NE(end, std::string::npos);
  const std::size_t message = screen.find("quimbrel: the input ended", end);
  ASSERT_NE(message, std::string::npos) << screen;
  EXPECT_NE(screen.substr(end, message - end).find('\n'), std::string::npos) << screen;
}

// Output held with Ctrl-S waits with the stop signals let in: SIGTERM ends
// the session, even while the editor shows a key typed after Ctrl-S.
TEST(QuimbrelTerminal, SignalsWorkWhileCtrlSHoldsTheOutput) {
  const TempFolder folder;
  TerminalSession terminal(folder.path());
  startNewDatabase(terminal, "1");
  askForTitle(terminal);
  terminal.type("\x13x");
  // Time for the key to reach the editor, whose echo then waits; the test
  // holds either way.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  terminal.signal(SIGTERM);
  EXPECT_EQ(terminal.wait(), 0);
  EXPECT_EQ(folder.read("database.txt"), "0\n");
}

// Ctrl-S typed while a long listing is written holds the output in the middle
// of a write: SIGTERM still ends the session, which is saved, without Ctrl-Q.
TEST(QuimbrelTerminal, SignalsWorkWhileCtrlSHoldsAListing) {
  const TempFolder folder;
  std::string database = "200000\n";
  for (int i = 0; i < 200000; ++i) {
    database += "Title " + std::to_string(i) + "|Location|s|A description long enough to fill lines|2012|8\n";
  }
  folder.write("database.txt", database);
  TerminalSession terminal(folder.path());
  ASSERT_TRUE(terminal.waitFor("(Q)uit and save changes"));
  ASSERT_TRUE(terminal.waitUntilReading());
  terminal.type("a\r");
  ASSERT_TRUE(terminal.waitFor("Title 100"));
  terminal.type("\x13");
  // Time for the listing to run into the held output.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  terminal.signal(SIGTERM);
  EXPECT_EQ(terminal.waitWithoutKilling(10), 0);
  EXPECT_EQ(folder.read("database.txt"), database);
}

// A line being typed survives what happens to the terminal around it: the
// program stopped and continued (SIGSTOP, or Ctrl-Z, which stops nothing here
// since no shell waits on the program), or a new window size. The editor draws
// the prompt and the line again, and editing goes on where the cursor was.
// Without the editor, the terminal keeps the line, but for Ctrl-Z, which
// makes it drop what it holds.
TEST(QuimbrelTerminal, LineSurvivesStopsAndNewSizes) {
  struct Case {
    const char* name;
    void (*event)(TerminalSession&);
    bool lineKeptWithoutEditor;
  };
  const std::vector<Case> cases = {
      {"SIGSTOP and SIGCONT",
       [](TerminalSession& terminal) {
         terminal.signal(SIGSTOP);
         terminal.signal(SIGCONT);
       },
       true},
      {"Ctrl-Z", [](TerminalSession& terminal) { terminal.type(CTRL_Z); }, false},
      {"a narrower window", [](TerminalSession& terminal) { terminal.resize(50, 24); }, true},
      {"a wider window", [](TerminalSession& terminal) { terminal.resize(120, 24); }, true},
  };
  const bool editing = LineEditor::LINE_EDITING_BUILT;
  const std::string start = "a title that goes on and on until it wraps the screen's line: hello ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    TerminalSession terminal(folder.path());
    startNewDatabase(terminal, "1");
    askForTitle(terminal);
    // Every key taken before the event: Ctrl-Z makes the terminal drop what
    // it holds unread, the end of Left's sequence say.
    terminal.type(editing ? keys({start, "world", LEFT, LEFT, "Y"}) : start + "worY");
    ASSERT_TRUE(terminal.waitFor(editing ? "Yld" : "worY"));
    c.event(terminal);
    if (editing) {
      ASSERT_TRUE(terminal.waitFor("Enter activity title: a title"));
    }
    ASSERT_TRUE(terminal.waitUntilReading());
    terminal.type(editing ? "X\r" : "Xld\r");
    terminal.type("l\rs\rd\r1\r1\r");
    ASSERT_TRUE(terminal.waitFor(MENU_END)) << terminal.screen();
    ASSERT_TRUE(terminal.waitUntilReading());
    terminal.type("q\r");
    EXPECT_EQ(terminal.wait(), 0);
    const std::string title = editing || c.lineKeptWithoutEditor ? start + "worYXld" : "Xld";
    EXPECT_EQ(folder.read("database.txt"), "1\n" + title + "|l|s|d|1|1\n");
  }
}

}  // namespace
