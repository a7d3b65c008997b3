// End-to-end tests of a line being typed when something happens to the
// terminal around it: the program stopped and continued, a new window size,
// a stop signal.

#include <csignal>
#include <string>
#include <vector>

#include "dialogue.h"
#include "gtest/gtest.h"
#include "process.h"
#include "terminal.h"

namespace {

// A stop signal that gives up a line being typed leaves it as it was, and
// what the program says next starts on a line of its own.
TEST(QuimbrelLineRedrawn, LineGivenUpByASignalIsEnded) {
  SKIP_WITHOUT_LINE_EDITING();
  const TempFolder folder;
  TerminalSession terminal(folder.path());
  startNewDatabase(terminal, "1");
  askForTitle(terminal);
  terminal.type("abc" + LEFT + LEFT);
  // The editor has taken both Left keys: it moved the cursor back (xterm's
  // cursor left is a backspace).
  ASSERT_TRUE(terminal.waitFor("abc\b\b"));
  terminal.signal(SIGTERM);
  EXPECT_EQ(terminal.wait(), 0);
  const std::string& screen = terminal.screen();
  const std::size_t end = screen.rfind("abc");
  ASSERT_NE(end, std::string::npos);
  const std::size_t message = screen.find("quimbrel: the input ended", end);
  ASSERT_NE(message, std::string::npos) << screen;
  EXPECT_NE(screen.substr(end, message - end).find('\n'), std::string::npos) << screen;
}

// A line being typed survives what happens to the terminal around it: the
// program stopped and continued (SIGSTOP, or Ctrl-Z, which stops nothing here
// since no shell waits on the program), or a new window size. The editor draws
// the prompt and the line again, and editing goes on where the cursor was.
// Without the editor, the terminal keeps the line, but for Ctrl-Z, which
// makes it drop what it holds.
TEST(QuimbrelLineRedrawn, LineSurvivesStopsAndNewSizes) {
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
    ASSERT_TRUE(terminal.waitFor(MENU_LAST_LINE)) << terminal.screen();
    ASSERT_TRUE(terminal.waitUntilReading());
    terminal.type("q\r");
    EXPECT_EQ(terminal.wait(), 0);
    const std::string title = editing || c.lineKeptWithoutEditor ? start + "worYXld" : "Xld";
    EXPECT_EQ(folder.read("database.txt"), "1\n" + title + "|l|s|d|1|1\n");
  }
}

}  // namespace
