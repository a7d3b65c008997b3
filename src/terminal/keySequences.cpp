/*
 * Sorts typed characters into lone keys and escape sequences, and queues for next() those the
 * editor may see. A character after Ctrl-V is queued at once; any other continues the sequence
 * begun, if there is one, or is judged alone. Nothing of a sequence is queued before its final
 * character, when finish() looks it up whole.
 */
#include "terminal/keySequences.h"

#include <algorithm>

namespace {

constexpr wchar_t ESCAPE = 0x1B;
constexpr wchar_t CTRL_V = 0x16;
constexpr wchar_t TAB = L'\t';
constexpr wchar_t BACKSPACE = 0x7F;
constexpr wchar_t CTRL_H = 0x08;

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

}  // namespace

void KeySequences::take(wchar_t character) {
  // Tested before anything else, so that a quoted ESC begins no sequence.
  if (quoted_) {
    quoted_ = false;
    keys_.push_back({character, true});
    return;
  }
  if (sequence_.empty()) {
    if (character == ESCAPE) {
      sequence_ = character;
      return;
    }
    if (isControl(character) && !isEditorKey(std::wstring_view(&character, 1))) {
      return;
    }
    quoted_ = character == CTRL_V;
    // Tab counts as text because its function, ed-insert, types it.
    keys_.push_back({character, character == TAB || !isControl(character)});
    return;
  }
  const bool introduced = sequence_.size() >= 2 && (sequence_[1] == L'[' || sequence_[1] == L'O');
  if (introduced) {
    takeIntroduced(character);
  } else {
    takeAfterEscape(character);
  }
}

void KeySequences::takeAfterEscape(wchar_t character) {
  if (character == ESCAPE) {
    // The second ESC restarts the sequence, so ESC ESC b is stored as ESC b, which EDITOR_KEYS
    // has; only alt_ tells finish() to refuse it.
    alt_ = true;
    sequence_.clear();
    sequence_ = character;
    return;
  }
  if (character == L'[' || character == L'O') {
    sequence_ += character;
    return;
  }
  if (inRange(character, 0x20, 0x7E) || character == BACKSPACE || character == CTRL_H) {
    sequence_ += character;
    finish();
    return;
  }
  if (isControl(character)) {
    // Dropped first: take() must find no sequence begun, or it would come back here.
    drop();
    take(character);
    return;
  }
  // Alt with a character beyond ASCII.
  sequence_ += character;
  drop();
}

void KeySequences::takeIntroduced(wchar_t character) {
  if (sequence_.size() == 3 && sequence_[2] == L'[') {
    // The Linux console's F1 to F5: ESC [ [ and a letter.
    drop();
    return;
  }
  // Must precede the test for final characters, whose range includes "[".
  if (sequence_.size() == 2 && sequence_[1] == L'[' && character == L'[') {
    sequence_ += character;
    return;
  }
  // The limit counts ESC and "[": of 40 digits after them, 30 are absorbed; the next drops the
  // sequence and is typed with the rest.
  if (inRange(character, 0x20, 0x3F) && sequence_.size() < LONGEST) {
    // A parameter or an intermediate character.
    sequence_ += character;
    return;
  }
  if (inRange(character, 0x40, 0x7E)) {
    sequence_ += character;
    finish();
    return;
  }
  drop();
  take(character);
}

void KeySequences::finish() {
  if (!alt_ && isEditorKey(sequence_)) {
    for (const wchar_t character : sequence_) {
      keys_.push_back({character, false});
    }
  }
  drop();
}

void KeySequences::drop() {
  sequence_.clear();
  alt_ = false;
}

std::optional<Key> KeySequences::next() {
  if (keys_.empty()) {
    return std::nullopt;
  }
  const Key key = keys_.front();
  keys_.pop_front();
  return key;
}
