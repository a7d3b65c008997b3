/*
 * Checks cursorColumn against a table of prompts and typed text under C.UTF-8, set for the test
 * and put back after the loop, since mbrtowc and wcwidth both follow LC_CTYPE.
 */
#include "terminal/redraw.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

TEST(Redraw, CursorColumnCountsWhatTheEditorShows) {
  // Copied, since a later setlocale may overwrite the string returned.
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
    GTEST_SKIP() << "no C.UTF-8 locale";
  }
  struct Case {
    const char* name;
    std::string prompt;
    std::wstring beforeCursor;
    int column;
  };
  // The wide case adds 2 for the prompt, 2 for U+4E00 and 2 for "^A".
  const std::vector<Case> cases = {
      {"nothing", "", L"", 0},
      {"a prompt of two characters in three bytes", "\xc3\xa9:", L"", 2},
      {"a byte of no character in the prompt", "\xff:", L"", 2},
      {"a wide character and a control", "> ", L"\u4e00\x01", 6},
      {"a character the terminal cannot show", "", std::wstring(1, static_cast<wchar_t>(0xDC88)), 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cursorColumn(c.prompt, c.beforeCursor), c.column);
  }
  static_cast<void>(std::setlocale(LC_CTYPE, before.c_str()));
}

}  // namespace
