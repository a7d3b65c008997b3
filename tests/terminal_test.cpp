// End-to-end tests of the program at a terminal: line editing, how listings
// show control characters, and the terminal's settings at the end.

#include <termios.h>

#include <csignal>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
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
  addActivity(terminal, {"caf\xe9", "\xe9t\xe9 \xc3\xa9", "u", "\xff\xfe", "2012", "8"});
  terminal.type("q\r");
  EXPECT_EQ(terminal.wait(), 0);
  EXPECT_EQ(folder.read("database.txt"), "1\ncaf\xe9|\xe9t\xe9 \xc3\xa9|u|\xff\xfe|2012|8\n");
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
  terminal.type("n\r");
  ASSERT_TRUE(terminal.waitFor("Enter activity title: "));
  ASSERT_TRUE(terminal.waitUntilReading());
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
    bool interrupt;
  };
  for (const Case& c : {Case{"Ctrl-C", true}, Case{"SIGTERM", false}}) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    TerminalOptions options;
    options.localModesOff = ECHOCTL | IEXTEN;
    TerminalSession terminal(folder.path(), options);
    startNewDatabase(terminal, "1");
    terminal.type("n\r");
    ASSERT_TRUE(terminal.waitFor("Enter activity title: "));
    ASSERT_TRUE(terminal.waitUntilReading());
    terminal.type("ab");
    ASSERT_TRUE(terminal.waitFor("ab"));
    if (c.interrupt) {
      terminal.type("\x03");
    } else {
      terminal.signal(SIGTERM);
    }
    EXPECT_NE(terminal.wait(), -1);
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

}  // namespace
