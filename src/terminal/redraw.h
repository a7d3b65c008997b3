// Where the line being edited is on the screen, and leaving it for the line
// below.
#ifndef QUIMBREL_REDRAW_H
#define QUIMBREL_REDRAW_H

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

#endif
