#include "terminal/keys.h"

#include <algorithm>
#include <cwctype>
#include <new>
#include <utility>

#include "base/memory.h"

namespace {

constexpr wchar_t STAND_INS = 0xDC00;
constexpr wchar_t ESCAPE = 0x1B;
constexpr wchar_t CTRL_V = 0x16;
constexpr wchar_t CTRL_H = 0x08;
constexpr wchar_t BACKSPACE = 0x7F;

// Longer than any sequence a terminal sends: a sequence that goes on past it
// is no key, and what follows it is typed as usual.
constexpr std::size_t LONGEST = 32;

bool isControl(wchar_t character) { return character < 0x20 || character == BACKSPACE; }
bool inRange(wchar_t character, wchar_t first, wchar_t last) {
  return character >= first && character <= last;
}

bool isEditorKey(std::wstring_view keys) {
  return std::any_of(EDITOR_KEYS.begin(), EDITOR_KEYS.end(),
                     [keys](const EditorKey& key) { return key.keys == keys; });
}

wchar_t standInFor(char byte) { return STAND_INS + static_cast<unsigned char>(byte); }

// Whether 'wide' is encoded back as 'bytes', the bytes it was decoded from:
// in some character sets (Big5-HKSCS), a code is two characters, and the
// first alone is encoded otherwise.
bool encodesAs(wchar_t wide, std::string_view bytes) {
  std::array<char, MB_LEN_MAX> encoded{};
  std::mbstate_t state{};
  const std::size_t size = std::wcrtomb(encoded.data(), wide, &state);
  return size == bytes.size() && std::equal(bytes.begin(), bytes.end(), encoded.begin());
}

// A character the terminal cannot show goes as its code, "\U+DC88".
int shownWidth(wchar_t character) {
  if (isControl(character)) {
    return 2;
  }
  const int width = ::wcwidth(character);
  if (width >= 0) {
    return width;
  }
  return character > 0xFFFF ? 8 : 7;
}

}  // namespace

bool Keys::take(char byte) {
  outOfMemory_ = false;
  if (byte == '\0') {
    return true;
  }
  if (unfinishedSize_ > 0 && isControl(static_cast<unsigned char>(byte))) {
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
  if (used != static_cast<std::size_t>(-1) && used != static_cast<std::size_t>(-3)) {
    finish(wide, byte);
    return !outOfMemory_;
  }
  // -3: the second character of a code that makes two, which took no byte of
  // its own; the code went on as its bytes (finish), and this byte is still
  // to be decoded. -1: no character of the terminal's set (Latin-1 typed at a
  // UTF-8 terminal, say), kept as the bytes typed; the byte that cut a
  // character short may begin one of its own.
  state_ = {};
  const bool again = used == static_cast<std::size_t>(-3) || unfinishedSize_ > 0;
  giveUpUnfinished();
  if (again) {
    const bool kept = !outOfMemory_;
    return take(byte) && kept;
  }
  takeCharacter(standInFor(byte));
  return !outOfMemory_;
}

void Keys::giveUpUnfinished() {
  for (std::size_t i = 0; i < unfinishedSize_; ++i) {
    takeCharacter(standInFor(unfinished_[i]));
  }
  unfinishedSize_ = 0;
}

void Keys::finish(wchar_t wide, char byte) {
  unfinished_[unfinishedSize_++] = byte;
  const std::string_view bytes(unfinished_.data(), unfinishedSize_);
  unfinishedSize_ = 0;
  // A control character of the range that libedit binds to commands (a C1
  // control, say: 0x88 in Latin-1) would act as a key; as bytes, it is
  // typed like any other.
  const bool control = inRange(wide, 0x80, 0xFF) && std::iswprint(static_cast<wint_t>(wide)) == 0;
  if (!control && encodesAs(wide, bytes)) {
    takeCharacter(wide);
    return;
  }
  for (const char kept : bytes) {
    takeCharacter(standInFor(kept));
  }
  // A second character of the same code goes with its bytes.
  state_ = {};
}

void Keys::takeCharacter(wchar_t character) {
  if (!filtered_ || quoted_) {
    quoted_ = false;
    hand({character, true});
  } else if (!sequence_.empty()) {
    takeInSequence(character);
  } else if (character == ESCAPE) {
    sequence_ = character;
  } else if (!isControl(character) || isEditorKey(std::wstring_view(&character, 1))) {
    quoted_ = character == CTRL_V;
    hand({character, character == L'\t' || !isControl(character)});
  }
}

void Keys::takeInSequence(wchar_t character) {
  const bool introduced = sequence_.size() >= 2 && (sequence_[1] == L'[' || sequence_[1] == L'O');
  if (!introduced) {
    if (character == ESCAPE) {
      alt_ = true;
      sequence_ = character;
      return;
    }
    if (character == L'[' || character == L'O') {
      sequence_ += character;
      return;
    }
    if (inRange(character, 0x20, 0x7E) || character == BACKSPACE || character == CTRL_H) {
      sequence_ += character;
      endSequence(true);
      return;
    }
  } else if (sequence_.size() == 3 && sequence_[2] == L'[') {
    // The Linux console's F1 to F5: ESC [ [ and a letter.
    endSequence(false);
    return;
  } else if ((sequence_.size() == 2 && sequence_[1] == L'[' && character == L'[') ||
             (inRange(character, 0x20, 0x3F) && sequence_.size() < LONGEST)) {
    // A parameter or an intermediate character.
    sequence_ += character;
    return;
  } else if (inRange(character, 0x40, 0x7E)) {
    sequence_ += character;
    endSequence(true);
    return;
  }
  // Cut short; Alt with a character beyond ASCII goes with it.
  endSequence(false);
  if (introduced || isControl(character)) {
    takeCharacter(character);
  }
}

void Keys::endSequence(bool complete) {
  if (complete && !alt_ && isEditorKey(sequence_)) {
    for (const wchar_t character : sequence_) {
      hand({character, false});
    }
  }
  sequence_.clear();
  alt_ = false;
}

void Keys::hand(Key key) {
  Key* const queue = grown_ ? grown_.get() : inline_.data();
  if (first_ + count_ == capacity_) {
    if (count_ < capacity_) {
      // Taken from the front: room enough once moved there.
      std::copy(queue + first_, queue + first_ + count_, queue);
    } else {
      const std::size_t capacity = 2 * capacity_;
      const MemoryHandledHere handled;
      std::unique_ptr<Key[]> grown(new (std::nothrow) Key[capacity]);
      if (!grown) {
        outOfMemory_ = true;
        return;
      }
      std::copy(queue + first_, queue + first_ + count_, grown.get());
      grown_ = std::move(grown);
      capacity_ = capacity;
    }
    first_ = 0;
  }
  (grown_ ? grown_.get() : inline_.data())[first_ + count_++] = key;
}

std::optional<Key> Keys::next() {
  if (count_ == 0) {
    return std::nullopt;
  }
  --count_;
  return (grown_ ? grown_.get() : inline_.data())[first_++];
}

std::wstring charactersOf(std::string_view bytes) {
  Keys keys(false);
  for (const char byte : bytes) {
    keys.take(byte);
  }
  std::wstring characters;
  while (const std::optional<Key> key = keys.next()) {
    characters += key->character;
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
    if (inRange(line[i], STAND_INS, STAND_INS + 0xFF)) {
      bytes += static_cast<char>(line[i] - STAND_INS);
      continue;
    }
    const std::size_t size = std::wcrtomb(encoded.data(), line[i], &state);
    if (size != static_cast<std::size_t>(-1)) {
      bytes.append(encoded.data(), size);
    }
  }
  return bytes;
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
