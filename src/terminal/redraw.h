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

#endif
