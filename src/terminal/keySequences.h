// The keys that the line editor is given, taken from the characters typed:
// whole escape sequences of the keys it uses, the other sequences dropped
// whole, and each character marked with whether it goes into the line.
#ifndef QUIMBREL_KEY_SEQUENCES_H
#define QUIMBREL_KEY_SEQUENCES_H

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

struct Key {
  wchar_t character;
  // Whether the editor puts the character into the line, rather than taking
  // it as (part of) a command: text, Tab, and whatever follows Ctrl-V.
  bool text;
};

// A function key, a key with Alt or a modifier, sends an escape sequence:
// ESC, then for most keys "[" or "O", parameters and intermediates, and a
// final character. The editor is handed the sequences of the keys it uses
// (arrows, Home, End, Delete, Esc with b, f, d, u, l, c or Backspace); every
// other one is dropped whole, so that none of its characters goes into the
// line. A sequence cut short by a character that cannot be in it (Esc, then
// Enter) is dropped, and that character is taken on its own.
class KeySequences {
 public:
  // Takes the next character typed, as KeyDecoder gives it.
  void take(wchar_t character);
  // The next key for the editor, once it is known to be one.
  std::optional<Key> next();
  // Whether no key is waiting and no sequence is begun.
  bool empty() const { return keys_.empty() && sequence_.empty(); }

 private:
  // Takes 'character' right after the ESC that began a sequence.
  void takeAfterEscape(wchar_t character);
  // Takes 'character' in a sequence begun with ESC [ or ESC O.
  void takeIntroduced(wchar_t character);
  // Ends the sequence begun: handed on when it is one of the editor's keys.
  void finish();
  void drop();

  // The escape sequence begun, from its ESC on.
  std::wstring sequence_;
  // Whether the sequence has had ESC twice, as some terminals send Alt with
  // a function key: never one of the editor's keys.
  bool alt_ = false;
  // Whether the next character follows Ctrl-V, and goes into the line as it is.
  bool quoted_ = false;
  std::deque<Key> keys_;
};

#endif
