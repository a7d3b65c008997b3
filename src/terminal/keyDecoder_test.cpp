/*
 * Checks how typed bytes decode to characters and encode back, under C.UTF-8. The fixture sets
 * LC_CTYPE, which belongs to the whole process, before each test and puts the former locale back
 * after it. Two tests go through charactersOf(), which runs a fresh KeyDecoder on each call, and
 * bytesOf(); the last feeds one decoder byte by byte to see what it holds between them.
 */
#include "terminal/keyDecoder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

// Keys are decoded in the terminal's character set: UTF-8 here.
class KeyDecoding : public testing::Test {
 protected:
  void SetUp() override {
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
      GTEST_SKIP() << "no C.UTF-8 locale";
    }
  }
  void TearDown() override { static_cast<void>(std::setlocale(LC_CTYPE, before_.c_str())); }

 private:
  // Copied into a string before SetUp() changes the locale: a later setlocale() may overwrite what
  // the pointer refers to.
  std::string before_ = std::setlocale(LC_CTYPE, nullptr);
};

std::wstring standIns(const std::string& bytes) {
  std::wstring wide;
  for (const char byte : bytes) {
    wide += standInFor(byte);
  }
  return wide;
}

TEST_F(KeyDecoding, TypedBytesAsCharactersAndStandIns) {
  struct Case {
    const char* name;
    std::string typed;
    std::wstring characters;
    // What the editor hands back for 'characters'.
    std::string handedBack;
  };
  // In "\xc3\xc3\xa9", the second C3 cannot continue the first, which comes out as 0xDCC3; taken
  // again, it begins U+00E9, which A9 finishes.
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
TEST_F(KeyDecoding, EveryByteIsHandedBackAsTyped) {
  for (int byte = 1; byte < 256; ++byte) {
    // The "a" typed after it would make this a line end within the line, which bytesOf() drops.
    if (byte == '\n' || byte == '\r') {
      continue;
    }
    SCOPED_TRACE(byte);
    // The "a" cuts short a character that the byte begins (E4, say), which would otherwise stay
    // unfinished and be left out.
    const std::string typed = std::string(1, static_cast<char>(byte)) + "a";
    EXPECT_EQ(bytesOf(charactersOf(typed)), typed);
    EXPECT_EQ(bytesOf(charactersOf("\xc3" + typed)), "\xc3" + typed);
  }
}

// A character begun waits for its last byte: the decoder is not empty, though
// it has nothing to hand on yet.
TEST_F(KeyDecoding, HoldsACharacterBegun) {
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.empty());
  decoder.take('\xe4');
  decoder.take('\xb8');
  EXPECT_FALSE(decoder.empty());
  EXPECT_EQ(decoder.next(), std::nullopt);
  decoder.take('\x80');
  EXPECT_EQ(decoder.next(), L'\u4e00');
  EXPECT_EQ(decoder.next(), std::nullopt);
  EXPECT_TRUE(decoder.empty());
}

}  // namespace
