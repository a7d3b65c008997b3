// End-to-end tests of line editing at a terminal: the keys that edit an
// answer, and what ends one.

#include <string>
#include <vector>

#include "dialogue.h"
#include "fixtures.h"
#include "gtest/gtest.h"
#include "process.h"
#include "terminal.h"

namespace {

const std::string ESC = "\x1b";
const std::string CTRL_R = "\x12";
const std::string CTRL_T = "\x14";
const std::string CTRL_Y = "\x19";
const std::string PAGE_UP = "\x1b[5~";

// Types, in one session of a new database, an activity for each of 'titles'
// (its keys) with the same other answers, and quits; 'saved' gets the record
// lines of database.txt, without their line ends.
void typeTitles(const std::vector<std::string>& titles, std::vector<std::string>& saved) {
  const TempFolder folder;
  TerminalSession terminal(folder.path());
  startNewDatabase(terminal, std::to_string(titles.size()));
  for (const std::string& title : titles) {
    typeActivity(terminal, {title, "l", "s", "d", "1", "1"});
  }
  terminal.type("q\r");
  ASSERT_EQ(terminal.wait(), 0);
  const std::string text = folder.read("database.txt").value_or("");
  for (std::size_t line = text.find('\n') + 1, end = 0; (end = text.find('\n', line)) != std::string::npos;
       line = end + 1) {
    saved.push_back(text.substr(line, end - line));
  }
  ASSERT_EQ(saved.size(), titles.size());
}

// The keys move in the line, delete and insert; a typed two-byte character is
// stored as typed, whatever the locale (the plain C one knows no such
// character).
TEST(QuimbrelLineEditing, EditedAnswersAreStoredAsShown) {
  SKIP_WITHOUT_LINE_EDITING();
  for (const char* locale : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(std::string("LC_ALL=") + locale);
    const TempFolder folder;
    TerminalOptions options;
    options.environment.emplace_back("LC_ALL", locale);
    TerminalSession terminal(folder.path(), options);
    startNewDatabase(terminal, "1");
    typeActivity(terminal, {keys({"Harbx", BACKSPACE, "ur", LEFT, LEFT, "o", END, " caf\xc3\xa9"}),
                            keys({"Xarbour caf\xc3\xa9", HOME, DELETE, "h", END, " quay"}), "u",
                            keys({"quay walk", HOME, "harbour caf\xc3\xa9 "}), "2012", "8"});
    terminal.type("q\r");
    EXPECT_EQ(terminal.wait(), 0);
    EXPECT_EQ(folder.read("database.txt"),
              "1\nHarbour caf\xc3\xa9|harbour caf\xc3\xa9 quay|u|harbour caf\xc3\xa9 quay walk|2012|8\n");
    // The program leaves its prompts to the editor, which shows them once.
    EXPECT_EQ(count(terminal.screen(), "Enter activity title: "), 1U);
    EXPECT_EQ(count(terminal.screen(), "How many entries maximum do you wish to create? "), 1U);
  }
}

TEST(QuimbrelLineEditing, EmacsKeysEditTheLine) {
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
      {"Left as sent in the keypad's application mode", keys({"ac", "\x1bOD", "b"}), "abc"},
      {"Esc b and Esc f move a word", keys({"ab cd", ESC, "b", ESC, "b", "x", ESC, "f", "y"}), "xaby cd"},
      {"Esc d cuts the word after", keys({"ab cd", ESC, "b", ESC, "d", "ef"}), "ab ef"},
      {"Esc Backspace cuts the word before", keys({"ab cd", ESC, BACKSPACE, "ef"}), "ab ef"},
      {"Esc u, Esc l and Esc c change a word's case",
       keys({"ab cd EF", ESC, "b", ESC, "b", ESC, "b", ESC, "u", ESC, "c", ESC, "l"}), "AB Cd ef"},
      {"Ctrl-T swaps", keys({"acb", LEFT, CTRL_T}), "abc"},
      {"Ctrl-Y puts back what was cut", keys({"cab", LEFT, LEFT, CTRL_U, END, CTRL_Y}), "abc"},
      {"Ctrl-R and Ctrl-L draw again, and keys go on", keys({"ab", CTRL_R, "cd", "\x0c", "e"}), "abcde"},
  };
  std::vector<std::string> titles;
  titles.reserve(cases.size());
  for (const Case& c : cases) {
    titles.push_back(c.keys);
  }
  std::vector<std::string> saved;
  typeTitles(titles, saved);
  ASSERT_EQ(saved.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(saved[i], cases[i].title + "|l|s|d|1|1");
  }
}

// A key that the manual does not list does nothing: it reaches no function of
// the line-editing library (its own command line, a search of the history, a
// count, the mark), and the escape sequence of a function key is dropped
// whole, none of its characters going into the line.
TEST(QuimbrelLineEditing, KeysTheManualDoesNotListDoNothing) {
  SKIP_WITHOUT_LINE_EDITING();
  struct Case {
    const char* name;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"PageUp", PAGE_UP},
      {"PageDown", "\x1b[6~"},
      {"Insert", "\x1b[2~"},
      {"F5", "\x1b[15~"},
      {"F12", "\x1b[24~"},
      {"Alt-Up", "\x1b[1;3A"},
      {"Ctrl-Right", "\x1b[1;5C"},
      {"F1 on the Linux console", "\x1b[[A"},
      {"Alt-x, the library's command line", ESC + "x"},
      {"Esc 3, a count", ESC + "3"},
      {"Alt-p, a search of the history", ESC + "p"},
      {"Esc Ctrl-_, a copy of the word before", ESC + "\x1f"},
      {"Ctrl-X Ctrl-X, the mark", "\x18\x18"},
      {"Ctrl-G", "\x07"},
      {"Ctrl-O", "\x0f"},
  };
  std::vector<std::string> titles;
  titles.reserve(cases.size());
  for (const Case& c : cases) {
    // Many titles in one session, for the keys that would go through the
    // history.
    titles.push_back(keys({"ab", c.key, "cd"}));
  }
  std::vector<std::string> saved;
  typeTitles(titles, saved);
  ASSERT_EQ(saved.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(saved[i], "abcd|l|s|d|1|1");
  }
}

// Up and Down go through the earlier answers to the same question only: at the
// location, earlier locations; at the year, earlier years.
TEST(QuimbrelLineEditing, EachQuestionHasItsOwnHistory) {
  SKIP_WITHOUT_LINE_EDITING();
  const TempFolder folder;
  TerminalSession terminal(folder.path());
  startNewDatabase(terminal, "3");
  typeActivity(terminal, {"Kayak", "Bay", "u", "Paddle", "2012", "8"});
  typeActivity(terminal, {"Canoe", "Lake", "s", "Row", "2013", "9"});
  typeActivity(terminal, {keys({UP, UP, DOWN, "s"}), keys({UP, UP, " shore"}), UP, keys({UP, UP, UP}),
                          keys({UP, "0"}), UP});
  terminal.type("q\r");
  EXPECT_EQ(terminal.wait(), 0);
  EXPECT_EQ(folder.read("database.txt"),
            "3\nKayak|Bay|u|Paddle|2012|8\nCanoe|Lake|s|Row|2013|9\nCanoes|Bay shore|s|Paddle|20130|9\n");
}

// The menu's answer is one letter, and Up recalls none: "q" after it quits,
// rather than going after an earlier choice ("aq" would list).
TEST(QuimbrelLineEditing, MenuHasNoHistory) {
  SKIP_WITHOUT_LINE_EDITING();
  const TempFolder folder;
  TerminalSession terminal(folder.path());
  startNewDatabase(terminal, "1");
  terminal.type("a\r");
  ASSERT_TRUE(terminal.waitFor("-= Activities =-"));
  ASSERT_TRUE(terminal.waitFor(MENU_LAST_LINE));
  ASSERT_TRUE(terminal.waitUntilReading());
  terminal.type(keys({UP, "q\r"}));
  EXPECT_EQ(terminal.wait(5), 0);
}

// An empty answer goes into no history: Up after it recalls the answer
// before it.
TEST(QuimbrelLineEditing, EmptyAnswersStayOutOfTheHistory) {
  SKIP_WITHOUT_LINE_EDITING();
  const TempFolder folder;
  TerminalSession terminal(folder.path());
  startNewDatabase(terminal, "3");
  typeActivity(terminal, {"Kayak", "Bay", "u", "Paddle", "2012", "8"});
  typeActivity(terminal, {"", "", "s", "", "2013", "9"});
  typeActivity(terminal, {UP, UP, "w", UP, "2014", "10"});
  terminal.type("q\r");
  EXPECT_EQ(terminal.wait(), 0);
  EXPECT_EQ(folder.read("database.txt"),
            "3\nKayak|Bay|u|Paddle|2012|8\n||s||2013|9\nKayak|Bay|w|Paddle|2014|10\n");
}

// A text answer keeps at most 127 bytes. At that length the editor refuses
// further characters with the terminal's bell, a character that would cross
// it whole: the line shown is the line kept. A paste longer than that keeps
// what is shown. Letters and numbers have no such limit.
TEST(QuimbrelLineEditing, TextAnswersStopWhereTheyAreCut) {
  SKIP_WITHOUT_LINE_EDITING();
  const std::string euro = "\xe2\x82\xac";
  const std::string paste(300, 'x');
  const std::string a124(124, 'a');
  const TempFolder folder;
  TerminalOptions options;
  options.environment.emplace_back("LC_ALL", "C.UTF-8");
  TerminalSession terminal(folder.path(), options);
  startNewDatabase(terminal, "1");
  typeActivity(terminal, {paste,
                          // A three-byte character at 125 to 127 fits; one
                          // more byte does not.
                          a124 + euro + "b",
                          // Spaces before a letter or a number are skipped,
                          // however many.
                          std::string(200, ' ') + "u",
                          // From 126 bytes on, the character is refused
                          // whole, and a one-byte one still fits; Ctrl-Y
                          // puts back what fits.
                          keys({"a" + a124 + "a", euro, "b", CTRL_U, "c", CTRL_Y}),
                          std::string(200, ' ') + "2012", "8"});
  terminal.type("q\r");
  EXPECT_EQ(terminal.wait(), 0);
  EXPECT_EQ(folder.read("database.txt"),
            "1\n" + std::string(127, 'x') + "|" + a124 + euro + "|u|c" + "a" + a124 + "a" + "|2012|8\n");
  // The paste shows what is kept, with one bell.
  const std::size_t title = terminal.screen().find("Enter activity title: ");
  const std::size_t location = terminal.screen().find("Enter activity location: ");
  ASSERT_NE(location, std::string::npos);
  const std::string shown = terminal.screen().substr(title, location - title);
  EXPECT_EQ(count(shown, "x"), 127U);
  EXPECT_EQ(count(shown, "\a"), 1U);
  // Each refusal after a key taken rings again: at the location once, at the
  // description for the euro and for what Ctrl-Y brought back.
  const std::string& screen = terminal.screen();
  const auto between = [&screen](const std::string& from, const std::string& to) {
    const std::size_t start = screen.find(from);
    return screen.substr(start, screen.find(to, start) - start);
  };
  EXPECT_EQ(count(between("Enter activity location: ", "(W)inter"), "\a"), 1U);
  EXPECT_EQ(count(between("Enter activity description: ", "Year (e.g. 2012): "), "\a"), 2U);
}

// A line end typed as a character, after Ctrl-V, neither splits the answer
// nor goes into it: only Enter ends it.
TEST(QuimbrelLineEditing, QuotedLineEndsGoIntoNoAnswer) {
  SKIP_WITHOUT_LINE_EDITING();
  const TempFolder folder;
  TerminalSession terminal(folder.path());
  startNewDatabase(terminal, "1");
  typeActivity(terminal,
               {keys({"abc", CTRL_V, "\r", "def"}), keys({"gh", CTRL_V, "\n", "ij"}), "s", "d", "1", "1"});
  terminal.type("q\r");
  EXPECT_EQ(terminal.wait(), 0);
  EXPECT_EQ(folder.read("database.txt"), "1\nabcdef|ghij|s|d|1|1\n");
}

// Ctrl-Space sends a zero byte: it ends nothing, at an empty answer or in
// one. The editor leaves it out of the answer; without the editor, the
// terminal hands it on as a byte of the line, as a pipe would.
TEST(QuimbrelLineEditing, ZeroByteEndsNothing) {
  const TempFolder folder;
  TerminalSession terminal(folder.path());
  startNewDatabase(terminal, "1");
  typeActivity(terminal, {keys({CTRL_SPACE, "a", CTRL_SPACE, "b"}), "l", "s", "d", "1", "1"});
  terminal.type("q\r");
  EXPECT_EQ(terminal.wait(), 0);
  // Left out of the text, which a zero byte would end, with or without the
  // line editor.
  EXPECT_EQ(folder.read("database.txt"), "1\nab|l|s|d|1|1\n");
}

TEST(QuimbrelLineEditing, CtrlDOnAnEmptyLineEndsTheInput) {
  const TempFolder folder;
  TerminalSession terminal(folder.path());
  startNewDatabase(terminal, "1");
  terminal.type(CTRL_D);
  EXPECT_EQ(terminal.wait(), 0);
  EXPECT_EQ(folder.read("database.txt"), "0\n");
}

// Closing the terminal while the editor reads ends the input: the activity
// being typed is dropped and the catalogue saved.
TEST(QuimbrelLineEditing, HangUpWhileEditingEndsTheInput) {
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

// With a terminal type the system does not know, or none, nothing but the
// program's own dialogue reaches the screen, and answers are still taken.
TEST(QuimbrelLineEditing, UnknownTerminalTypeShowsNoLibraryMessage) {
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
    typeActivity(terminal, {"Harbour", "Quay", "u", "Walk", "2012", "8"});
    terminal.type("q\r");
    EXPECT_EQ(terminal.wait(), 0);
    EXPECT_EQ(folder.read("database.txt"), "1\nHarbour|Quay|u|Walk|2012|8\n");
    EXPECT_EQ(terminal.screen().find("terminal"), std::string::npos) << terminal.screen();
    EXPECT_EQ(terminal.screen().find("nonesuch"), std::string::npos) << terminal.screen();
  }
}

// With standard output elsewhere, the editor could not show the line: the
// terminal's own line mode serves, and the output is as through a pipe.
TEST(QuimbrelLineEditing, OutputElsewhereIsAsThroughAPipe) {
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

}  // namespace
