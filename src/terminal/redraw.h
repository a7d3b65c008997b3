// Drawing the line being edited again after a stop or a new window size, and
// leaving it for the line below.
#ifndef QUIMBREL_REDRAW_H
#define QUIMBREL_REDRAW_H

#include <string>
#include <string_view>

// The columns that the line editor takes to show 'character': two for a
// control ("^A"), seven or eight for a character the terminal cannot show
// ("\U+DC88").
int shownWidth(wchar_t character);

// The columns that 'characters' take in the editor's line.
int shownWidth(std::wstring_view characters);

// Where the cursor is in a line: the columns of 'prompt', bytes in the
// terminal's character set (a byte of no character takes one column), and of
// the characters before the cursor.
int cursorColumn(std::string_view prompt, std::wstring_view beforeCursor);

// Moves the cursor from 'cursorColumn' to the start of a new line below the
// line that ends at 'endColumn', on a screen 'columns' wide (> 0). Written
// directly to 'screen', and only as far as the terminal takes it at once: a
// stop must not wait.
void moveBelowLine(int screen, int cursorColumn, int endColumn, int columns);

// The bytes that take the cursor, at 'cursorColumn' on a screen 'columns'
// wide (> 0), to the start of its line's first row, and clear the screen from
// there: 'up' and 'clearDown' are the terminal's sequences for a row up and
// for clearing to the end of the screen.
std::string toLineStart(int cursorColumn, int columns, std::string_view up, std::string_view clearDown);

// What is to be drawn again at the next key: the hooks of job control note it
// (at any moment, from within a wait), the editor draws when it next waits.
class Redraw {
 public:
  void afterContinue() { continued_ = true; }
  void afterResize() { resized_ = true; }
  bool pending() const { return continued_ || resized_; }
  // Whether the line has moved on the screen, to start above the cursor's
  // row, as a terminal that wraps its lines anew has moved it after a new
  // window size. After a stop, the shell has written on the screen, and the
  // line is drawn anew where the cursor is.
  bool lineMoved() const { return resized_ && !continued_; }
  void clear() {
    continued_ = false;
    resized_ = false;
  }

 private:
  bool continued_ = false;
  bool resized_ = false;
};

#endif
