// End-to-end tests of keys typed before the program reads them, while the
// terminal is still in its own line mode.

#include <termios.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "dialogue.h"
#include "fixtures.h"
#include "gtest/gtest.h"
#include "process.h"
#include "terminal.h"

namespace {

// Ctrl-D typed while the terminal is still in its own line mode, before the
// editor reads (here while a long listing waits for the screen), ends the
// input all the same.
TEST(QuimbrelLinesTypedAhead, CtrlDTypedAheadEndsTheInput) {
  std::string database = "2000\n";
  for (int i = 0; i < 2000; ++i) {
    database += "A title long enough to fill the screen|A place|s|A description as long|2012|8\n";
  }
  const TempFolder folder;
  folder.write("database.txt", database);
  TerminalSession terminal(folder.path());
  ASSERT_TRUE(terminal.waitFor(MENU_LAST_LINE));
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
// (Ctrl-V Enter) goes into no answer. A text answer longer than is kept is
// shown again by the editor after its prompt as it is kept, and one that
// holds an escape sequence as the terminal echoed it ("^[").
TEST(QuimbrelLinesTypedAhead, LinesTypedAheadAreAnswersAsTyped) {
  struct Case {
    std::string keys;
    std::string saved;
    // What the editor shows of the answer after its prompt.
    std::string shown{};
  };
  const std::vector<Case> cases = {
      {"5\ra\r" + CTRL_D, "0\n"},
      // Without the editor, the line is as the terminal hands it on.
      {"1\rn\rab" + CTRL_V + "\rcd\rl\rs\rd\r1\r1\rq\r",
       LineEditor::LINE_EDITING_BUILT ? "1\nabcd|l|s|d|1|1\n" : "1\nab\rcd|l|s|d|1|1\n"},
      {"1\rn\r" + std::string(200, 'x') + "\rl\rs\rd\r1\r1\rq\r",
       "1\n" + std::string(127, 'x') + "|l|s|d|1|1\n",
       "Enter activity title: " + std::string(127, 'x') + "\r\n"},
      {"1\rn\r\x1b[2Jt\x9b\rl\rs\rd\r1\r1\rq\r", "1\n\x1b[2Jt\x9b|l|s|d|1|1\n",
       "Enter activity title: ^[[2Jt\\x9b\r\n"},
  };
  for (const auto& typed : cases) {
    SCOPED_TRACE(typed.saved);
    const TempFolder folder;
    TerminalOptions options;
    options.typedAhead = typed.keys;
    TerminalSession terminal(folder.path(), options);
    EXPECT_EQ(terminal.wait(), 0) << terminal.screen();
    EXPECT_EQ(folder.read("database.txt"), typed.saved) << terminal.screen();
    if (LineEditor::LINE_EDITING_BUILT && !typed.shown.empty()) {
      EXPECT_NE(terminal.screen().find(typed.shown), std::string::npos) << terminal.screen();
    }
  }
}

// Ctrl-C drops the lines typed ahead that are not answered yet, as the
// terminal drops what it still holds: here the lines after a listing, taken
// with it, that Ctrl-C stops. The menu then waits for q.
TEST(QuimbrelLinesTypedAhead, CtrlCDropsTheLinesTypedAhead) {
  std::string database = "20000\n";
  for (int i = 0; i < 20000; ++i) {
    database += recordLine("Kayak " + std::to_string(i));
  }
  const TempFolder folder;
  folder.write("database.txt", database);
  TerminalOptions options;
  options.typedAhead = "a\rn\rTyped\r";
  TerminalSession terminal(folder.path(), options);
  // The terminal is not read meanwhile: the listing waits for it.
  ASSERT_TRUE(terminal.waitFor("Name:        Kayak 0\r\n")) << terminal.screen();
  terminal.type("\x03");
  ASSERT_TRUE(terminal.waitFor(MENU_END));
  ASSERT_TRUE(terminal.waitUntilReading());
  terminal.type("q\r");
  EXPECT_EQ(terminal.wait(10), 0);
  // The terminal echoed the lines as they were typed; the program shows
  // neither as answers (the catalogue is full: "n" would say so).
  EXPECT_EQ(count(terminal.screen(), "Typed"), 1U);
  EXPECT_EQ(terminal.screen().find("higher limit"), std::string::npos);
  EXPECT_EQ(folder.read("database.txt"), database);
}

}  // namespace
