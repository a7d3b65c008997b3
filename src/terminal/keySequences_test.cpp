#include "terminal/keySequences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The keys handed on for 'typed', each shown as its character, upper-case
// "T" after one that goes into the line; a marker for what is still held.
std::wstring keysFor(const std::wstring& typed) {
  KeySequences sequences;
  std::wstring shown;
  for (const wchar_t character : typed) {
    sequences.take(character);
  }
  while (const std::optional<Key> key = sequences.next()) {
    shown += key->character;
    if (key->text) {
      shown += L'T';
    }
  }
  if (!sequences.empty()) {
    shown += L"(held)";
  }
  return shown;
}

TEST(KeySequences, TextAndControlKeys) {
  EXPECT_EQ(keysFor(L"a\x01\t\x7f\xe9\x4e2d\xdc80"), L"aT\x01\tT\x7f\xe9T\x4e2dT\xdc80T");
  // Control keys the editor does not use are dropped: Ctrl-G, Ctrl-O, Ctrl-X,
  // Ctrl-\\, Ctrl-_.
  EXPECT_EQ(keysFor(L"a\x07\x0f\x18\x1c\x1f"
                    L"b"),
            L"aTbT");
  // After Ctrl-V, any character is text, ESC included.
  EXPECT_EQ(keysFor(L"\x16\033x\x16\x16"), L"\x16\033TxT\x16\x16T");
}

// The editor's own keys reach it whole, as commands.
TEST(KeySequences, EditorKeysArePassedWhole) {
  for (const std::wstring key : {L"\033[A", L"\033OD", L"\033[H", L"\033OF", L"\033[1~", L"\033[8~",
                                 L"\033[3~", L"\033b", L"\033c", L"\033\x7f", L"\033\x08"}) {
    EXPECT_EQ(keysFor(L"a" + key + L"b"), L"aT" + key + L"bT");
  }
}

// Keys the editor does not use are dropped whole, whatever their length,
// parameters and intermediates.
TEST(KeySequences, OtherSequencesAreDroppedWhole) {
  struct Case {
    const char* key;
    std::wstring sequence;
  };
  const std::vector<Case> cases = {
      {"PageUp", L"\033[5~"},
      {"Insert", L"\033[2~"},
      {"F5", L"\033[15~"},
      {"F12", L"\033[24~"},
      {"Alt-Up", L"\033[1;3A"},
      {"Ctrl-Right", L"\033[1;5C"},
      {"Shift-Tab", L"\033[Z"},
      {"F1", L"\033OP"},
      {"Shift-F1 (xterm, SS3)", L"\033O2P"},
      {"an intermediate", L"\033[1 q"},
      {"F1 on the Linux console", L"\033[[A"},
      {"Alt-Up, ESC twice", L"\033\033[A"},
      {"Alt-x", L"\033x"},
      {"Esc 3 (a count)", L"\0333"},
      {"Esc B", L"\033B"},
      {"Alt-b, ESC twice", L"\033\033b"},
      {"Alt with a character beyond ASCII", L"\033\xe9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(keysFor(L"ab" + c.sequence + L"cd"), L"aTbTcTdT");
  }
}

// A character that cannot be in a sequence cuts it short: the sequence is
// dropped and the character taken on its own. A sequence begun stays held until it ends.
TEST(KeySequences, ControlsCutSequencesShort) {
  EXPECT_EQ(keysFor(L"a\033\r"), L"aT\r");
  EXPECT_EQ(keysFor(L"a\033[1;\r"), L"aT\r");
  EXPECT_EQ(keysFor(L"\033[12\x4e2d"), L"\x4e2dT");
  EXPECT_EQ(keysFor(L"a\033"), L"aT(held)");
  EXPECT_EQ(keysFor(L"a\033[1;5"), L"aT(held)");
  // Past the longest a terminal sends, it is no sequence.
  std::wstring typed;
  for (int i = 0; i < 10; ++i) {
    typed += L"1T";
  }
  EXPECT_EQ(keysFor(L"\033[" + std::wstring(40, L'1') + L"x"), typed + L"xT");
}

}  // namespace
