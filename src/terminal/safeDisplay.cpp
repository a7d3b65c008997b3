#include "terminal/safeDisplay.h"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "base/utf8.h"

namespace {

char* append(char* to, std::string_view text) {
  std::memcpy(to, text.data(), text.size());
  return to + text.size();
}

constexpr std::string_view LOWER_HEX_DIGITS = "0123456789abcdef";
constexpr std::string_view UPPER_HEX_DIGITS = "0123456789ABCDEF";

// Whether the character 'code' changes the order in which the text around
// it reads, or is not seen at all: the bidirectional embeddings, overrides
// and isolates, the direction marks (the Arabic letter mark among them), the
// line and paragraph separators, and the invisible formatting characters
// (zero-width ones, the soft hyphen, the invisible operators, the tags).
bool reordersOrHides(std::uint32_t code) {
  return code == 0x00AD || code == 0x061C || code == 0x180E || (code >= 0x200B && code <= 0x200F) ||
         (code >= 0x2028 && code <= 0x202E) || (code >= 0x2060 && code <= 0x2064) ||
         (code >= 0x2066 && code <= 0x206F) || code == 0xFEFF || (code >= 0xE0000 && code <= 0xE007F);
}

// The code of the well-formed UTF-8 character of 'length' bytes (2 to 4) at
// the start of 'text'.
std::uint32_t codeOf(std::string_view text, std::size_t length) {
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i]));
  };
  std::uint32_t code = byte(0) & (0x7FU >> length);
  for (std::size_t i = 1; i < length; ++i) {
    code = (code << 6U) | (byte(i) & 0x3FU);
  }
  return code;
}

char* appendCode(char* to, std::uint32_t code, int digits) {
  to = append(to, "<U+");
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    *to++ = UPPER_HEX_DIGITS[(code >> static_cast<unsigned>(shift)) & 0xFU];
  }
  *to++ = '>';
  return to;
}

char* appendHexByte(char* to, unsigned char c) {
  to = append(to, "\\x");
  *to++ = LOWER_HEX_DIGITS[c >> 4];
  *to++ = LOWER_HEX_DIGITS[c & 0xF];
  return to;
}

bool isControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

char* appendCaret(char* to, unsigned char c) {
  *to++ = '^';
  *to++ = static_cast<char>(c ^ 0x40);
  return to;
}

// A character of 'bytes' that is no printable one, or that reorders or hides
// text: as its code where that takes no more room than its bytes may, as
// its bytes otherwise.
char* appendUnprintable(char* to, std::string_view bytes, std::uint32_t code) {
  const int digits = code > 0xFFFFF ? 6 : code > 0xFFFF ? 5 : 4;
  if (4 + static_cast<std::size_t>(digits) <= VISIBLE_GROWTH * bytes.size()) {
    return appendCode(to, code, digits);
  }
  for (const char byte : bytes) {
    to = appendHexByte(to, static_cast<unsigned char>(byte));
  }
  return to;
}

// A character set of several bytes a character other than UTF-8 (GB18030,
// Shift_JIS, EUC-JP, Big5): its characters' later bytes may be anything from
// 0x40 to 0xFE, and the terminal, which takes the same set, does not see a
// control in them. Each character is decoded on its own: none of these sets
// has a state that lasts from one character to the next.
char* appendVisibleDecoded(char* to, std::string_view text) {
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text.front());
    if (isControl(c)) {
      to = appendCaret(to, c);
      text.remove_prefix(1);
      continue;
    }
    if (c < 0x80) {
      // Every one of these sets takes a byte below 0x80 that starts a
      // character as that character alone.
      *to++ = static_cast<char>(c);
      text.remove_prefix(1);
      continue;
    }
    wchar_t wide = 0;
    std::mbstate_t state{};
    const std::size_t length = std::mbrtowc(&wide, text.data(), text.size(), &state);
    if (length == 0 || length > text.size()) {
      // No character, or one cut short, starts here: its first byte alone is
      // shown, and what follows is looked at anew.
      to = appendHexByte(to, c);
      text.remove_prefix(1);
      continue;
    }
    // The C library's wide characters are Unicode's codes.
    const auto code = static_cast<std::uint32_t>(static_cast<std::int32_t>(wide));
    const std::string_view bytes = text.substr(0, length);
    if (reordersOrHides(code) || std::iswprint(static_cast<wint_t>(wide)) == 0) {
      to = appendUnprintable(to, bytes, code);
    } else {
      to = append(to, bytes);
    }
    text.remove_prefix(length);
  }
  return to;
}

}  // namespace

// C0 controls but tab, and DEL, go in caret notation ("^[" for ESC, "^?" for
// DEL). On a UTF-8 terminal, the C1 controls U+0080 to U+009F as
// "<U+0085>", and so the characters that reorder or hide text ("<U+202E>");
// a byte 0x80 to 0x9F that is not part of a well-formed UTF-8 character,
// which some terminals take for a C1 control, as "\x9b". On a terminal of
// single bytes, every byte 0x80 to 0x9F is such a control, whatever follows
// or precedes it, and is shown as "\x9b". In other character sets, a byte
// that starts no character is shown as "\x81", and a character that is not
// printable, or that reorders or hides text, by its code. Everything else,
// tab and well-formed characters above all, is appended as it is.
char* appendVisible(char* to, std::string_view text, CharacterSet set) {
  if (set == CharacterSet::multibytes) {
    return appendVisibleDecoded(to, text);
  }
  const bool utf8 = set == CharacterSet::utf8;
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text.front());
    const std::size_t length = utf8 ? characterLength(text) : 1;
    if (isControl(c)) {
      to = appendCaret(to, c);
    } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[1]) <= 0x9F) {
      to = appendCode(to, static_cast<unsigned char>(text[1]), 4);
      text.remove_prefix(1);
    } else if (length >= 2 && reordersOrHides(codeOf(text, length))) {
      const std::uint32_t code = codeOf(text, length);
      to = appendCode(to, code, code > 0xFFFF ? 5 : 4);
      text.remove_prefix(length - 1);
    } else if ((length == 0 || !utf8) && c >= 0x80 && c <= 0x9F) {
      to = appendHexByte(to, c);
    } else {
      const std::size_t size = length == 0 ? 1 : length;
      to = append(to, text.substr(0, size));
      text.remove_prefix(size - 1);
    }
    text.remove_prefix(1);
  }
  return to;
}
