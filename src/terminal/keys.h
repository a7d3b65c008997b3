// The bytes typed at a terminal as the keys a line editor is given, and the
// characters of its line back as bytes.
#ifndef QUIMBREL_KEYS_H
#define QUIMBREL_KEYS_H

#include <array>
#include <climits>
#include <cstddef>
#include <cwchar>
#include <memory>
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
// whatever the terminfo entry says. Tab is typed as itself, as in the
// terminal's own line mode; Ctrl-W and Ctrl-U delete back to the start of
// the word and of the line.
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

// Decodes the bytes typed, one at a time, in the terminal's character set
// (LC_CTYPE, useTerminalCharacterSet) into keys. A byte that makes no
// character, and a character that would act as a command though typed as
// text (a C1 control), go as a stand-in of its own, from the low surrogates,
// which no character set encodes. A control byte cuts an unfinished character
// short; a zero byte (Ctrl-Space) is no key. Only the keys of EDITOR_KEYS and
// text are handed on: every other control key is dropped, and every other
// escape sequence (ESC, "[" or "O", parameters, a final character) dropped
// whole; a character that cannot be in a sequence cuts it short, and is
// taken on its own.
class Keys {
 public:
  // Unless 'filtered', every character decoded is handed on, as text.
  explicit Keys(bool filtered = true) : filtered_(filtered) {}
  Keys(const Keys&) = delete;
  Keys& operator=(const Keys&) = delete;
  Keys(Keys&&) = delete;
  Keys& operator=(Keys&&) = delete;
  ~Keys() = default;

  // Takes the next byte typed. Returns false when memory ran out for the
  // keys it makes, some of which are then lost.
  bool take(char byte);
  // The next key, once it is known to be one.
  std::optional<Key> next();
  // Whether no key is waiting and none is begun.
  bool empty() const { return count_ == 0 && unfinishedSize_ == 0 && sequence_.empty(); }

 private:
  void giveUpUnfinished();
  void finish(wchar_t wide, char byte);
  void takeCharacter(wchar_t character);
  void takeInSequence(wchar_t character);
  void endSequence(bool complete);
  void hand(Key key);

  bool filtered_;
  std::mbstate_t state_{};
  // The bytes of a character begun but not finished.
  std::array<char, MB_LEN_MAX> unfinished_{};
  std::size_t unfinishedSize_ = 0;
  // The escape sequence begun, from its ESC on; whether it has had ESC twice,
  // as some terminals send Alt with a function key (never an editor's key);
  // whether the next character follows Ctrl-V.
  std::wstring sequence_;
  bool alt_ = false;
  bool quoted_ = false;
  // Keys not taken yet: 'count_' from 'first_' on, grown without throwing,
  // so that running out of memory is told.
  // The keys of one at a time fit in the object itself.
  std::array<Key, 3> inline_{};
  std::unique_ptr<Key[]> grown_;
  std::size_t capacity_ = inline_.size();
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  bool outOfMemory_ = false;
};

// The characters that 'bytes', typed one after the other, decode to, as the
// editor would hold them; the bytes of a character not finished at the end
// are left out.
std::wstring charactersOf(std::string_view bytes);

// The bytes of a line that the editor hands back, as they were typed:
// stand-ins as their bytes, other characters encoded. Only the last
// character may end the line: a line end before it (typed after Ctrl-V) is
// dropped.
std::string bytesOf(std::wstring_view line);

// The columns libedit takes to show 'characters': "^A" for a control,
// "\U+DC88" for a stand-in.
int shownWidth(std::wstring_view characters);
// The cursor's column after 'prompt' (bytes in the terminal's set; a byte of
// no character takes one) and the characters before it, as libedit shows them.
int cursorColumn(std::string_view prompt, std::wstring_view beforeCursor);

#endif
