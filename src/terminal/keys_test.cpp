#include "terminal/keys.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

// Keys are decoded in the terminal's character set: UTF-8 here.
class TypedKeys : public testing::Test {
 protected:
  void SetUp() override {
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
      GTEST_SKIP() << "no C.UTF-8 locale";
    }
  }
  void TearDown() override { static_cast<void>(std::setlocale(LC_CTYPE, before_.c_str())); }

 private:
  std::string before_ = std::setlocale(LC_CTYPE, nullptr);
};

// Each byte of no character goes as a stand-in from the low surrogates.
std::wstring standIns(const std::string& bytes) {
  std::wstring wide;
  for (const char byte : bytes) {
    wide += static_cast<wchar_t>(0xDC00 + static_cast<unsigned char>(byte));
  }
  return wide;
}

TEST_F(TypedKeys, TypedBytesAsCharactersAndStandIns) {
  struct Case {
    const char* name;
    std::string typed;
    std::wstring characters;
    // What the editor hands back for 'characters'.
    std::string handedBack;
  };
  const std::vector<Case> cases = {
      {"ASCII and controls", "a\tb\x1b", L"a\tb\x1b", "a\tb\x1b"},
      {"characters of two to four bytes", "\xc3\xa9\xe4\xb8\x80\xf0\x9f\x98\x80", L"\u00e9\u4e00\U0001F600",
       "\xc3\xa9\xe4\xb8\x80\xf0\x9f\x98\x80"},
      {"no-break space, printable", "\xc2\xa0", L"\u00a0", "\xc2\xa0"},
      {"a C1 control, which would act as a command", "\xc2\x88", standIns("\xc2\x88"), "\xc2\x88"},
      {"a Latin-1 letter at the end", "caf\xe9", L"caf", "caf"},
      {"a Latin-1 letter within", "caf\xe9s", L"caf" + standIns("\xe9") + L"s", "caf\xe9s"},
      {"a lone continuation byte", "\x80", standIns("\x80"), "\x80"},
      {"a byte that cuts a character short begins its own", "\xc3\xc3\xa9", standIns("\xc3") + L"\u00e9",
       "\xc3\xc3\xa9"},
      {"a control cuts a character short", "\xe4\xb8\r", standIns("\xe4\xb8") + L"\r", "\xe4\xb8\r"},
      {"an overlong form", "\xc0\xaf", standIns("\xc0\xaf"), "\xc0\xaf"},
      {"a surrogate", "\xed\xa0\x80", standIns("\xed\xa0\x80"), "\xed\xa0\x80"},
      {"a zero byte is no key", std::string("a\0b", 3), L"ab", "ab"},
      {"a line end typed within the line is dropped", "a\nb\r\n", L"a\nb\r\n", "ab\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(charactersOf(c.typed), c.characters);
    EXPECT_EQ(bytesOf(c.characters), c.handedBack);
  }
}

// Whatever byte is typed, the answer holds it as typed.
TEST_F(TypedKeys, EveryByteIsHandedBackAsTyped) {
  for (int byte = 1; byte < 256; ++byte) {
    if (byte == '\n' || byte == '\r') {
      continue;
    }
    SCOPED_TRACE(byte);
    const std::string typed = std::string(1, static_cast<char>(byte)) + "a";
    EXPECT_EQ(bytesOf(charactersOf(typed)), typed);
    EXPECT_EQ(bytesOf(charactersOf("\xc3" + typed)), "\xc3" + typed);
  }
}

// A character begun waits for its last byte: the decoder is not empty, though
// it has nothing to hand on yet.
TEST_F(TypedKeys, HoldsACharacterBegun) {
  Keys keys;
  EXPECT_TRUE(keys.empty());
  keys.take('\xe4');
  keys.take('\xb8');
  EXPECT_FALSE(keys.empty());
  EXPECT_FALSE(keys.next().has_value());
  keys.take('\x80');
  const std::optional<Key> key = keys.next();
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->character, L'\u4e00');
  EXPECT_TRUE(key->text);
  EXPECT_FALSE(keys.next().has_value());
  EXPECT_TRUE(keys.empty());
}

// The keys handed on for 'typed' (as UTF-8 bytes), each shown as its character, upper-case
// "T" after one that goes into the line; a marker for what is still held.
std::wstring keysFor(const std::wstring& typed) {
  Keys keys;
  std::wstring shown;
  for (const char byte : bytesOf(typed)) {
    keys.take(byte);
  }
  while (const std::optional<Key> key = keys.next()) {
    shown += key->character;
    if (key->text) {
      shown += L'T';
    }
  }
  if (!keys.empty()) {
    shown += L"(held)";
  }
  return shown;
}

TEST_F(TypedKeys, TextAndControlKeys) {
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
TEST_F(TypedKeys, EditorKeysArePassedWhole) {
  for (const std::wstring key : {L"\033[A", L"\033OD", L"\033[H", L"\033OF", L"\033[1~", L"\033[8~",
                                 L"\033[3~", L"\033b", L"\033c", L"\033\x7f", L"\033\x08"}) {
    EXPECT_EQ(keysFor(L"a" + key + L"b"), L"aT" + key + L"bT");
  }
}

// Keys the editor does not use are dropped whole, whatever their length,
// parameters and intermediates.
TEST_F(TypedKeys, OtherSequencesAreDroppedWhole) {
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
TEST_F(TypedKeys, ControlsCutSequencesShort) {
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

TEST_F(TypedKeys, CursorColumnCountsWhatTheEditorShows) {
  struct Case {
    const char* name;
    std::string prompt;
    std::wstring beforeCursor;
    int column;
  };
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
}

}  // namespace
