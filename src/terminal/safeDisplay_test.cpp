#include "terminal/safeDisplay.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "terminal.h"

namespace {

std::string visible(const std::string& text, CharacterSet set) {
  std::string shown(VISIBLE_GROWTH * text.size(), '\0');
  char* const end = appendVisible(shown.data(), text, set);
  shown.resize(static_cast<std::size_t>(end - shown.data()));
  return shown;
}

// No byte of a shown text may reach the terminal's control functions, nor may
// a character reorder or hide the text around it; on a terminal of single
// bytes, every byte 0x80 to 0x9F is a control.
TEST(SafeDisplay, MakesControlCharactersVisible) {
  struct Case {
    const char* name;
    std::string text;
    std::string utf8;
    std::string eightBit;
  };
  const std::vector<Case> cases = {
      {"escape sequences", "\x1b[2J\x1b]0;title\x07", "^[[2J^[]0;title^G", "^[[2J^[]0;title^G"},
      {"other C0 controls and DEL", std::string("\0\r\x1f\x7f", 4), "^@^M^_^?", "^@^M^_^?"},
      {"tab and printable ASCII", "a\tb ~", "a\tb ~", "a\tb ~"},
      {"UTF-8 letters, one ending in 0x9B", "caf\xc3\xa9 \xc4\x9b \xf0\x9f\x98\x80",
       "caf\xc3\xa9 \xc4\x9b \xf0\x9f\x98\x80", "caf\xc3\xa9 \xc4\\x9b \xf0\\x9f\\x98\\x80"},
      {"C1 controls",
       "\xc2\x80\xc2\x9b"
       "31m\xc2\x9f\xc2\xa0",
       "<U+0080><U+009B>31m<U+009F>\xc2\xa0",
       "\xc2\\x80\xc2\\x9b"
       "31m\xc2\\x9f\xc2\xa0"},
      {"a lone C1 byte",
       "\x9b"
       "31m",
       "\\x9b31m", "\\x9b31m"},
      {"overlong forms of ESC", "\xc0\x9b \xe0\x80\x9b", R"(\xc0\x9b \xe0\x80\x9b)",
       "\xc0\\x9b \xe0\\x80\\x9b"},
      {"a surrogate", "\xed\xa0\x80", R"(\xed\xa0\x80)", "\xed\xa0\\x80"},
      {"a character cut short", "\xe2\x82", R"(\xe2\x82)", "\xe2\\x82"},
      // A UTF-8 terminal would drop what it cannot decode.
      {"a Latin-1 letter and the bytes at its set's ends", "caf\xe9\xa0\xff", R"(caf\xe9\xa0\xff)",
       "caf\xe9\xa0\xff"},
      // Each set's first and last character, between their neighbours.
      {"characters that reorder or hide text",
       "\302\254\302\255\302\256 \330\233\330\234\330\235 \341\240\215\341\240\216\341\240\217 "
       "\342\200\212\342\200\213\342\200\217\342\200\220 \342\200\247\342\200\250\342\200\256\342\200\257 "
       "\342\201\237\342\201\240\342\201\244\342\201\245 \342\201\245\342\201\246\342\201\257\342\201\260 "
       "\357\273\276\357\273\277\357\274\200 "
       "\363\237\277\277\363\240\200\200\363\240\201\277\363\240\202\200",
       "\302\254<U+00AD>\302\256 \330\233<U+061C>\330\235 \341\240\215<U+180E>\341\240\217 "
       "\342\200\212<U+200B><U+200F>\342\200\220 \342\200\247<U+2028><U+202E>\342\200\257 "
       "\342\201\237<U+2060><U+2064>\342\201\245 \342\201\245<U+2066><U+206F>\342\201\260 "
       "\357\273\276<U+FEFF>\357\274\200 \363\237\277\277<U+E0000><U+E007F>\363\240\202\200",
       "\302\254\302\255\302\256 \330\\x9b\330\\x9c\330\\x9d \341\240\\x8d\341\240\\x8e\341\240\\x8f "
       "\342\\x80\\x8a\342\\x80\\x8b\342\\x80\\x8f\342\\x80\\x90 "
       "\342\\x80\247\342\\x80\250\342\\x80\256\342\\x80\257 "
       "\342\\x81\\x9f\342\\x81\240\342\\x81\244\342\\x81\245 "
       "\342\\x81\245\342\\x81\246\342\\x81\257\342\\x81\260 \357\273\276\357\273\277\357\274\\x80 "
       "\363\\x9f\277\277\363\240\\x80\\x80\363\240\\x81\277\363\240\\x82\\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(visible(c.text, CharacterSet::utf8), c.utf8);
    EXPECT_EQ(visible(c.text, CharacterSet::singleBytes), c.eightBit);
  }
}

// In the C locale the terminal may take single bytes: no byte that starts a
// control sequence or string there (0x90, 0x98, 0x9B to 0x9F) reaches it
// raw, whatever character it is part of; the other characters stay readable.
TEST(SafeDisplay, KeepsControlStartsFromATerminalOfTheCLocale) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\xc3\x9b"
       "2J",
       "<U+00DB>2J"},
      {"\xc3\x90\xc3\x98\xc3\x9c\xc3\x9d\xc3\x9e\xc3\x9f",
       "<U+00D0><U+00D8><U+00DC><U+00DD><U+00DE><U+00DF>"},
      {"\xc3\x97\xc3\x99\xc3\x9a caf\xc3\xa9 5\xe2\x82\xac",
       "\xc3\x97\xc3\x99\xc3\x9a caf\xc3\xa9 5\xe2\x82\xac"},
      {"\xe2\x80\x9c \xf0\x9f\x98\x80 \xf4\x8f\xbf\x9f", "<U+201C> <U+1F600> <U+10FFDF>"},
      {"\xc2\x9b\x9b\xe9\x1b", "<U+009B>\\x9b\\xe9^["},
  };
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(visible(text, CharacterSet::utf8OrSingleBytes), shown);
  }
}

// Each byte takes at most VISIBLE_GROWTH, the room that callers claim.
TEST(SafeDisplay, TakesAtMostItsGrowth) {
  for (const CharacterSet set :
       {CharacterSet::utf8, CharacterSet::singleBytes, CharacterSet::utf8OrSingleBytes}) {
    std::string worst;
    for (int byte = 0; byte < 256; ++byte) {
      worst += static_cast<char>(byte);
    }
    EXPECT_LE(visible(worst, set).size(), VISIBLE_GROWTH * worst.size());
    EXPECT_EQ(visible("\x9b", set), "\\x9b");
  }
}

// The program's LC_CTYPE, for as long as the object lives: the locale 'name',
// made with localedef in the folder 'locales'. (newlocale would do for the
// thread alone, but the C library keeps a little of LOCPATH for good.)
class ScopedLocale {
 public:
  ScopedLocale(const std::string& locales, const std::string& name) : loaded_(load(locales, name)) {}
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;
  ScopedLocale(ScopedLocale&&) = delete;
  ScopedLocale& operator=(ScopedLocale&&) = delete;
  ~ScopedLocale() { static_cast<void>(std::setlocale(LC_CTYPE, before_.c_str())); }
  bool loaded() const { return loaded_; }

 private:
  static bool load(const std::string& locales, const std::string& name) {
    // setlocale looks for the locale in LOCPATH.
    const char* const path = std::getenv("LOCPATH");
    const std::optional<std::string> kept = path != nullptr ? std::optional(std::string(path)) : std::nullopt;
    ::setenv("LOCPATH", locales.c_str(), 1);
    const bool loaded = std::setlocale(LC_CTYPE, name.c_str()) != nullptr;
    if (kept) {
      ::setenv("LOCPATH", kept->c_str(), 1);
    } else {
      ::unsetenv("LOCPATH");
    }
    return loaded;
  }

  // First: taken before the locale is set.
  std::string before_ = std::setlocale(LC_CTYPE, nullptr);
  bool loaded_;
};

// In the character sets of several bytes a character other than UTF-8, a
// character's later bytes may lie in 0x80 to 0x9F, or be "\\": it is shown
// whole, and so is everything the set holds as printable. What starts no
// character, a control, or a character that reorders or hides text is shown
// visibly all the same.
TEST(SafeDisplay, DecodesOtherMultibyteSets) {
  struct Case {
    const char* input;
    const char* charmap;
    std::string text;
    std::string shown;
  };
  const std::vector<Case> cases = {
      // 我們的國家 Ärger, U+202E, U+0085, then a lone lead byte before DEL,
      // the bytes no character starts with, and a character cut short.
      {"zh_CN", "GB18030",
       "\xce\xd2\x82\x83\xb5\xc4\x87\xf8\xbc\xd2 \x81\x30\x87\x32rger \x81\x36\xa7\x31 "
       "\x81\x30\x81\x35 \x81\x7f\x80\xff\x1b[2J\t\x81\x30",
       "\xce\xd2\x82\x83\xb5\xc4\x87\xf8\xbc\xd2 \x81\x30\x87\x32rger <U+202E> <U+0085> "
       "\\x81^?\\x80\\xff^[[2J\t\\x81\x30"},
      // ソ表 (second bytes "\\"), 日本語, a half-width ｱ of one byte, and
      // bytes that start nothing.
      {"ja_JP", "SHIFT_JIS", "\x83\\\x95\\ \x93\xfa\x96{\x8c\xea \xb1 \x80\xa0",
       "\x83\\\x95\\ \x93\xfa\x96{\x8c\xea \xb1 \\x80\\xa0"},
      // 日本, ｱ behind its single shift 0x8E, 丂 of three bytes, and a lone
      // 0x85 and 0x9B, which the set holds as controls.
      {"ja_JP", "EUC-JP", "\xc6\xfc\xcb\xdc \x8e\xb1 \x8f\xb0\xa1 \x85\x9b",
       "\xc6\xfc\xcb\xdc \x8e\xb1 \x8f\xb0\xa1 \\x85\\x9b"},
      // 한글, then the soft hyphen of two bytes, hidden, which its code
      // shows in no more room than its bytes may take.
      {"ko_KR", "EUC-KR", "\xc7\xd1\xb1\xdb \xa1\xa9.", "\xc7\xd1\xb1\xdb <U+00AD>."},
      // 中文許, then a lead byte before one that cannot follow it.
      {"zh_TW", "BIG5", "\xa4\xa4\xa4\xe5\xb3\\ \xa4\x80\x9b", "\xa4\xa4\xa4\xe5\xb3\\ \\xa4\\x80\\x9b"},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.input) + "." + c.charmap;
    SCOPED_TRACE(name);
    std::string why;
    const std::optional<std::string> locales = madeLocale(c.input, c.charmap, why);
    if (!locales) {
      GTEST_SKIP() << why;
    }
    const ScopedLocale locale(*locales, name);
    ASSERT_TRUE(locale.loaded());
    EXPECT_EQ(visible(c.text, CharacterSet::multibytes), c.shown);
    std::string worst = c.text;
    for (int byte = 0; byte < 256; ++byte) {
      worst += static_cast<char>(byte);
    }
    EXPECT_LE(visible(worst, CharacterSet::multibytes).size(), VISIBLE_GROWTH * worst.size());
  }
}

}  // namespace
