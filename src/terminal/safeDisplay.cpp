#include "terminal/safeDisplay.h"

#include <langinfo.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "base/utf8.h"
#include "base/writer.h"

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

int digitsOf(std::uint32_t code) { return code > 0xFFFFF ? 6 : code > 0xFFFF ? 5 : 4; }

char* appendCode(char* to, std::uint32_t code) {
  const int digits = digitsOf(code);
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

// Whether a terminal of single bytes takes 'c' for the start of a control
// sequence or string (DCS, SOS, CSI, ST, OSC, PM, APC): what follows it, up to
// a terminator that may never come, acts on the terminal or vanishes.
bool startsControlString(unsigned char c) { return c == 0x90 || c == 0x98 || (c >= 0x9B && c <= 0x9F); }

bool holdsControlStart(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(),
                     [](char byte) { return startsControlString(static_cast<unsigned char>(byte)); });
}

char* appendCaret(char* to, unsigned char c) {
  *to++ = '^';
  *to++ = static_cast<char>(c ^ 0x40);
  return to;
}

// A character of 'bytes' that is no printable one, or that reorders or hides
// text: as its code where that takes no more room than its bytes may, as
// its bytes otherwise.
char* appendUnprintable(char* to, std::string_view bytes, std::uint32_t code) {
  if (4 + static_cast<std::size_t>(digitsOf(code)) <= VISIBLE_GROWTH * bytes.size()) {
    return appendCode(to, code);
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

// The C library decodes and encodes under LC_CTYPE. The "C" locale, in force
// until a program sets one, knows nothing beyond ASCII: a typed "é" would be
// dropped and could not be shown. UTF-8 is the encoding of nearly every
// terminal. Where C.UTF-8 is missing, the terminal is still taken for one of
// UTF-8: read as single bytes, the middle byte of "€" (E2 82 AC) would be a
// control. But a terminal may follow the C locale (xterm under LANG=C, the
// Linux console without Unicode) and take single bytes.
CharacterSet useTerminalCharacterSet() {
  static const CharacterSet found = [] {
    constexpr const char* ascii = "ANSI_X3.4-1968";
    if (std::setlocale(LC_CTYPE, "") == nullptr || std::strcmp(nl_langinfo(CODESET), ascii) == 0) {
      static_cast<void>(std::setlocale(LC_CTYPE, "C.UTF-8"));
      return CharacterSet::utf8OrSingleBytes;
    }
    const char* set = nl_langinfo(CODESET);
    if (std::strcmp(set, "UTF-8") == 0) {
      return CharacterSet::utf8;
    }
    return MB_CUR_MAX == 1 ? CharacterSet::singleBytes : CharacterSet::multibytes;
  }();
  return found;
}

// C0 controls but tab, and DEL, go in caret notation ("^[" for ESC, "^?" for
// DEL). On a UTF-8 terminal, the C1 controls U+0080 to U+009F as
// "<U+0085>", and so the characters that reorder or hide text ("<U+202E>");
// a byte that is not part of a well-formed UTF-8 character as "\xe9": some
// terminals take 0x80 to 0x9F for a C1 control, and the others drop what
// they cannot decode, where the byte should show (a Latin-1 letter, say). In
// the C locale, the terminal may follow it and take single bytes: a UTF-8
// character that holds a byte starting a control sequence or string there
// (0x9B of "Û", C3 9B) is shown by its code as well. On a terminal of single
// bytes, every byte 0x80 to 0x9F is a control, whatever follows or precedes
// it, and is shown as "\x9b". In other character sets, a byte that starts no
// character is shown as "\x81", and a character that is not printable, or
// that reorders or hides text, by its code. Everything else, tab and
// well-formed characters above all, is appended as it is.
char* appendVisible(char* to, std::string_view text, CharacterSet set) {
  if (set == CharacterSet::multibytes) {
    return appendVisibleDecoded(to, text);
  }
  const bool utf8 = set != CharacterSet::singleBytes;
  const bool singleBytesMaybe = set == CharacterSet::utf8OrSingleBytes;
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text.front());
    const std::size_t length = utf8 ? characterLength(text) : 1;
    if (isControl(c)) {
      to = appendCaret(to, c);
    } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[1]) <= 0x9F) {
      to = appendCode(to, static_cast<unsigned char>(text[1]));
      text.remove_prefix(1);
    } else if (length >= 2 && (reordersOrHides(codeOf(text, length)) ||
                               (singleBytesMaybe && holdsControlStart(text.substr(0, length))))) {
      const std::uint32_t code = codeOf(text, length);
      to = appendCode(to, code);
      text.remove_prefix(length - 1);
    } else if (utf8 ? length == 0 : c >= 0x80 && c <= 0x9F) {
      to = appendHexByte(to, c);
    } else {
      to = append(to, text.substr(0, length));
      text.remove_prefix(length - 1);
    }
    text.remove_prefix(1);
  }
  return to;
}

bool writeVisibleLines(Writer& out, std::string_view text, CharacterSet set) {
  // A line goes in parts small enough for one claim of the writer, cut
  // between UTF-8 characters; the database's lines are shorter than one part.
  constexpr std::size_t longestPart = 1024;
  bool changed = false;
  while (!text.empty()) {
    const std::size_t lineEnd = text.find('\n');
    std::string_view part = text.substr(0, lineEnd == std::string_view::npos ? text.size() : lineEnd);
    if (part.size() > longestPart) {
      part = part.substr(
          0, keepWholeCharacters(part.substr(0, longestPart), static_cast<unsigned char>(part[longestPart])));
    }
    char* const start = out.claim(VISIBLE_GROWTH * part.size());
    char* const end = appendVisible(start, part, set);
    changed = changed || std::string_view(start, static_cast<std::size_t>(end - start)) != part;
    out.commit(end);
    text.remove_prefix(part.size());
    if (!text.empty() && text.front() == '\n') {
      out.put('\n');
      text.remove_prefix(1);
    }
  }
  return changed;
}

std::string shownInMessage(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= ' ' && byte < 0x7f && byte != '\\' && byte != '"') {
      shown.push_back(c);
    } else {
      std::array<char, 4> hex{};
      appendHexByte(hex.data(), byte);
      shown.append(hex.data(), hex.size());
    }
  }
  return shown;
}
