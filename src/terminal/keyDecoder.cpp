#include "terminal/keyDecoder.h"

#include <langinfo.h>

#include <algorithm>
#include <array>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <new>
#include <utility>

#include "base/memory.h"

namespace {

constexpr wchar_t STAND_INS = 0xDC00;

// Whether 'wide' is encoded back as 'bytes', the bytes it was decoded from:
// in some character sets (Big5-HKSCS), a code is two characters, and the
// first alone is encoded otherwise.
bool encodesAs(wchar_t wide, std::string_view bytes) {
  std::array<char, MB_LEN_MAX> encoded{};
  std::mbstate_t state{};
  const std::size_t size = std::wcrtomb(encoded.data(), wide, &state);
  return size == bytes.size() && std::equal(bytes.begin(), bytes.end(), encoded.begin());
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
}

wchar_t standInFor(char byte) { return STAND_INS + static_cast<unsigned char>(byte); }

std::optional<char> byteStoodInFor(wchar_t wide) {
  if (wide >= STAND_INS && wide <= STAND_INS + 0xFF) {
    return static_cast<char>(wide - STAND_INS);
  }
  return std::nullopt;
}

bool KeyDecoder::take(char byte) {
  outOfMemory_ = false;
  if (byte == '\0') {
    return true;
  }
  const auto code = static_cast<unsigned char>(byte);
  if (unfinishedSize_ > 0 && (code < 0x20 || code == 0x7F)) {
    // No character set of a terminal has a control within a character; but
    // some (GB18030) take one as the third byte of four, and would hold an
    // Enter until the next key.
    state_ = {};
    giveUpUnfinished();
  }
  wchar_t wide = 0;
  const std::size_t used = std::mbrtowc(&wide, &byte, 1, &state_);
  if (used == static_cast<std::size_t>(-2)) {
    // A character takes at most MB_LEN_MAX bytes.
    unfinished_[unfinishedSize_++] = byte;
    return true;
  }
  if (used == static_cast<std::size_t>(-3)) {
    // The second character of a code that makes two, which took no byte of
    // its own: the code went on as its bytes (below), and this byte is still
    // to be decoded.
    state_ = {};
    const bool kept = !outOfMemory_;
    return take(byte) && kept;
  }
  if (used != static_cast<std::size_t>(-1)) {
    finish(wide, byte);
    return !outOfMemory_;
  }
  // No character of the terminal's set (Latin-1 typed at a UTF-8 terminal,
  // say): kept as the bytes typed.
  state_ = {};
  const bool cutShort = unfinishedSize_ > 0;
  giveUpUnfinished();
  if (cutShort) {
    // The byte that cut a character short may begin one of its own.
    const bool kept = !outOfMemory_;
    return take(byte) && kept;
  }
  hand(standInFor(byte));
  return !outOfMemory_;
}

void KeyDecoder::giveUpUnfinished() {
  for (std::size_t i = 0; i < unfinishedSize_; ++i) {
    hand(standInFor(unfinished_[i]));
  }
  unfinishedSize_ = 0;
}

void KeyDecoder::hand(wchar_t wide) {
  if (first_ + count_ == capacity_) {
    wchar_t* const from = decoded() + first_;
    if (count_ < capacity_) {
      // Taken from the front: room enough once moved there.
      std::copy(from, from + count_, decoded());
    } else {
      const std::size_t capacity = 2 * capacity_;
      const MemoryHandledHere handled;
      std::unique_ptr<wchar_t[]> grown(new (std::nothrow) wchar_t[capacity]);
      if (!grown) {
        outOfMemory_ = true;
        return;
      }
      std::copy(from, from + count_, grown.get());
      grown_ = std::move(grown);
      capacity_ = capacity;
    }
    first_ = 0;
  }
  decoded()[first_ + count_++] = wide;
}

void KeyDecoder::finish(wchar_t wide, char byte) {
  unfinished_[unfinishedSize_++] = byte;
  const std::string_view bytes(unfinished_.data(), unfinishedSize_);
  unfinishedSize_ = 0;
  // A control character of the range that libedit binds to commands (a C1
  // control, say: 0x88 in Latin-1) would act as a key; as bytes, it is
  // typed like any other. Other characters go as themselves, however they
  // are shown.
  const bool control = wide >= 0x80 && wide <= 0xFF && std::iswprint(static_cast<wint_t>(wide)) == 0;
  if (!control && encodesAs(wide, bytes)) {
    hand(wide);
    return;
  }
  for (const char kept : bytes) {
    hand(standInFor(kept));
  }
  // A second character of the same code goes with its bytes.
  state_ = {};
}

std::optional<wchar_t> KeyDecoder::next() {
  if (count_ == 0) {
    return std::nullopt;
  }
  --count_;
  return decoded()[first_++];
}

std::wstring charactersOf(std::string_view bytes) {
  KeyDecoder decoder;
  for (const char byte : bytes) {
    decoder.take(byte);
  }
  std::wstring characters;
  while (const std::optional<wchar_t> next = decoder.next()) {
    characters += *next;
  }
  return characters;
}

std::string bytesOf(std::wstring_view line) {
  std::string bytes;
  std::mbstate_t state{};
  std::array<char, MB_LEN_MAX> encoded{};
  for (std::size_t i = 0; i < line.size(); ++i) {
    if ((line[i] == L'\n' || line[i] == L'\r') && i != line.size() - 1) {
      continue;
    }
    if (const std::optional<char> byte = byteStoodInFor(line[i])) {
      bytes += *byte;
      continue;
    }
    const std::size_t size = std::wcrtomb(encoded.data(), line[i], &state);
    if (size != static_cast<std::size_t>(-1)) {
      bytes.append(encoded.data(), size);
    }
  }
  return bytes;
}
