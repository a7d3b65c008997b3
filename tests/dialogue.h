// Answering the program's questions on a pseudo-terminal (terminal.h), as the
// end-to-end tests of sessions at a terminal share it.
#ifndef QUIMBREL_TESTS_DIALOGUE_H
#define QUIMBREL_TESTS_DIALOGUE_H

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures.h"
#include "gtest/gtest.h"
#include "terminal.h"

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
inline std::string keys(std::initializer_list<std::string_view> sequence) {
  std::string all;
  for (const std::string_view key : sequence) {
    all.append(key);
  }
  return all;
}

// The menu's last line, as shown, and with the blank line after it.
const std::string MENU_LAST_LINE = "(Q)uit and save changes";
const std::string MENU_END = "(Q)uit and save changes\r\n\r\n";

// Standard error to 'file' instead of the terminal.
inline TerminalOptions errorsTo(const std::string& file) {
  TerminalOptions options;
  options.errorFile = file;
  return options;
}

// The terminal's view of 'text': line ends as "\r\n".
inline std::string onScreen(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  return shown;
}

// A new database of 'capacity' activities, answered at the first question.
inline void createDatabase(TerminalSession& terminal, int capacity) {
  ASSERT_TRUE(terminal.waitFor("How many entries maximum do you wish to create? "));
  terminal.type(std::to_string(capacity) + "\r");
}

// Types the answers of a new activity from the menu on, up to and including
// the location; the rest follows in finishActivity().
inline void startActivity(TerminalSession& terminal, const std::string& title) {
  ASSERT_TRUE(terminal.waitFor(MENU_END));
  terminal.type("n\r");
  ASSERT_TRUE(terminal.waitFor("Enter activity title: "));
  terminal.type(title + "\r");
  ASSERT_TRUE(terminal.waitFor("Enter activity location: "));
  terminal.type("Bay\r");
  ASSERT_TRUE(terminal.waitFor("(W)inter\r\n\r\n"));
}

inline void finishActivity(TerminalSession& terminal) {
  terminal.type("u\r");
  ASSERT_TRUE(terminal.waitFor("Enter activity description: "));
  terminal.type("Paddle\r");
  ASSERT_TRUE(terminal.waitFor("Year (e.g. 2012): \r\n"));
  terminal.type("2012\r");
  ASSERT_TRUE(terminal.waitFor("Month (e.g. 8): \r\n"));
  terminal.type("8\r");
}

// The activity recordLine(title) (fixtures.h), from the menu on.
inline void addActivity(TerminalSession& terminal, const std::string& title) {
  startActivity(terminal, title);
  finishActivity(terminal);
}

// Ends the input with Ctrl-D on an empty line, once the editor reads, and
// waits for the program to end.
inline int endInput(TerminalSession& terminal) {
  EXPECT_TRUE(terminal.waitUntilReading());
  terminal.type(CTRL_D);
  return terminal.wait();
}

// Answers the capacity question of a new database and waits for the menu's
// read.
inline void startNewDatabase(TerminalSession& terminal, const std::string& capacity) {
  ASSERT_TRUE(terminal.waitFor("How many entries maximum do you wish to create? "));
  ASSERT_TRUE(terminal.waitUntilReading());
  terminal.type(capacity + "\r");
  ASSERT_TRUE(terminal.waitFor(MENU_LAST_LINE));
  ASSERT_TRUE(terminal.waitUntilReading());
}

// Chooses "n" and waits until the editor reads the title.
inline void askForTitle(TerminalSession& terminal) {
  terminal.type("n\r");
  ASSERT_TRUE(terminal.waitFor("Enter activity title: "));
  ASSERT_TRUE(terminal.waitUntilReading());
}

// Chooses "n" and types each answer's keys, then Enter, once the editor reads
// at its prompt; waits for the menu's read after the last one.
inline void typeActivity(TerminalSession& terminal, const std::vector<std::string>& answers) {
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
  ASSERT_TRUE(terminal.waitFor(MENU_LAST_LINE));
  ASSERT_TRUE(terminal.waitUntilReading());
}

#endif
