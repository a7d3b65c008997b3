// The keys that the line editor is given, taken from the characters typed:
// only the keys that act (EDITOR_KEYS) and text, every other control key and
// escape sequence dropped whole, each marked with whether it goes into the
// line.
#ifndef QUIMBREL_KEY_SEQUENCES_H
#define QUIMBREL_KEY_SEQUENCES_H

#include <array>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

struct Key {
  wchar_t character;
  // Whether the editor puts the character into the line, rather than taking
  // it as (part of) a command: text, Tab, and whatever follows Ctrl-V.
  bool text;
};

// A key that acts in the editor, and the libedit function it runs: the keys
// the manual lists, as the common terminals send them, Home, End and Delete
// whatever the terminfo entry says. Some of these libedit leaves to the
// terminal's settings, or to a completion that the program has none of: Tab
// is typed as itself, as in the terminal's own line mode; Ctrl-W and Ctrl-U
// delete back to the start of the word and of the line.
struct EditorKey {
  std::wstring_view keys;
  const wchar_t* function;
};
inline constexpr std::array<EditorKey, 45> EDITOR_KEYS = {{
    {L"\x01", L"ed-move-to-beg"},
    {L"\x02", L"ed-prev-char"},
    {L"\x04", L"em-delete-or-list"},
    {L"\x05", L"ed-move-to-end"},
    {L"\x06", L"ed-next-char"},
    {L"\x08", L"em-delete-prev-char"},
    {L"\t", L"ed-insert"},
    {L"\n", L"ed-newline"},
    {L"\x0b", L"ed-kill-line"},
    {L"\x0c", L"ed-clear-screen"},
    {L"\r", L"ed-newline"},
    {L"\x0e", L"ed-next-history"},
    {L"\x10", L"ed-prev-history"},
    {L"\x12", L"ed-redisplay"},
    {L"\x14", L"ed-transpose-chars"},
    {L"\x15", L"vi-kill-line-prev"},
    {L"\x16", L"ed-quoted-insert"},
    {L"\x17", L"ed-delete-prev-word"},
    {L"\x19", L"em-yank"},
    {L"\x7f", L"em-delete-prev-char"},
    {L"\033b", L"ed-prev-word"},
    {L"\033f", L"em-next-word"},
    {L"\033d", L"em-delete-next-word"},
    {L"\033u", L"em-upper-case"},
    {L"\033l", L"em-lower-case"},
    {L"\033c", L"em-capitol-case"},
    {L"\033\b", L"ed-delete-prev-word"},
    {L"\033\x7f", L"ed-delete-prev-word"},
    {L"\033[A", L"ed-prev-history"},
    {L"\033[B", L"ed-next-history"},
    {L"\033[C", L"ed-next-char"},
    {L"\033[D", L"ed-prev-char"},
    {L"\033OA", L"ed-prev-history"},
    {L"\033OB", L"ed-next-history"},
    {L"\033OC", L"ed-next-char"},
    {L"\033OD", L"ed-prev-char"},
    {L"\033[H", L"ed-move-to-beg"},
    {L"\033OH", L"ed-move-to-beg"},
    {L"\033[1~", L"ed-move-to-beg"},
    {L"\033[7~", L"ed-move-to-beg"},
    {L"\033[F", L"ed-move-to-end"},
    {L"\033OF", L"ed-move-to-end"},
    {L"\033[4~", L"ed-move-to-end"},
    {L"\033[8~", L"ed-move-to-end"},
    {L"\033[3~", L"ed-delete-next-char"},
}};

// A function key, a key with Alt or a modifier, sends an escape sequence:
// ESC, then for most keys "[" or "O", parameters and intermediates, and a
// final character. The editor is handed only the keys of EDITOR_KEYS: every
// other control key is dropped, and every other sequence dropped whole, so
// that none of its characters goes into the line. A sequence cut short by a
// character that cannot be in it (Esc, then Enter) is dropped, and that
// character is taken on its own.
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
