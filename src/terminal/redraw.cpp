/*
 * Adds up the columns that a prompt and typed text take as the line editor shows them, and turns
 * columns into rows to step below a wrapped line.
 */
#include "terminal/redraw.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cwchar>

int shownWidth(wchar_t character) {
  if (character < 0x20 || character == 0x7F) {
    return 2;
  }
  const int width = ::wcwidth(character);
  if (width >= 0) {
    return width;
  }
  // "\U+" and the hexadecimal digits: 3 + 4 up to 0xFFFF, 3 + 5 above.
  return character > 0xFFFF ? 8 : 7;
}

int shownWidth(std::wstring_view characters) {
  int width = 0;
  for (const wchar_t character : characters) {
    width += shownWidth(character);
  }
  return width;
}

int cursorColumn(std::string_view prompt, std::wstring_view beforeCursor) {
  int column = 0;
  std::mbstate_t state{};
  for (std::size_t at = 0; at < prompt.size();) {
    wchar_t wide = 0;
    const std::size_t used = std::mbrtowc(&wide, prompt.data() + at, prompt.size() - at, &state);
    // Errors come back as huge sizes, and a null character as 0, which would never advance.
    if (used == 0 || used > prompt.size() - at) {
      state = {};
      ++at;
      ++column;
      continue;
    }
    column += std::max(shownWidth(wide), 0);
    at += used;
  }
  return column + shownWidth(beforeCursor);
}

void moveBelowLine(int screen, int cursorColumn, int endColumn, int columns) {
  // With 80 columns, cursor at 10 and end at 170, rows goes 2, 1, 0: three line feeds, the last
  // with a carriage return.
  for (int rows = endColumn / columns - cursorColumn / columns; rows >= 0; --rows) {
    pollfd ready{screen, POLLOUT, 0};
    if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) {
      break;
    }
    const std::string_view down = rows > 0 ? "\n" : "\r\n";
    static_cast<void>(::write(screen, down.data(), down.size()));
  }
}
