// Where the line being edited is on the screen, for leaving it.
#ifndef QUIMBREL_REDRAW_H
#define QUIMBREL_REDRAW_H

#include <string_view>

// The columns the line editor takes to show 'character' ("^A" for a control,
// "\U+DC88" for one the terminal cannot show), and to show 'characters'.
int shownWidth(wchar_t character);
int shownWidth(std::wstring_view characters);
// The cursor's column after 'prompt' (bytes in the terminal's set; a byte of
// no character takes one) and the characters before it.
int cursorColumn(std::string_view prompt, std::wstring_view beforeCursor);
// Moves the cursor from 'cursorColumn' to the start of a line below the line
// ending at 'endColumn', on 'screen', 'columns' wide (> 0), only as far as the
// terminal takes at once: a stop must not wait.
void moveBelowLine(int screen, int cursorColumn, int endColumn, int columns);

#endif
