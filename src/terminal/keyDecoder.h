// The bytes typed at a terminal as the wide characters a line editor holds,
// and back.
#ifndef QUIMBREL_KEY_DECODER_H
#define QUIMBREL_KEY_DECODER_H

#include <array>
#include <climits>
#include <cstddef>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/characterSet.h"

// Sets the character set (LC_CTYPE) that typed bytes are decoded in, and
// stored text shown at the terminal (safeDisplay.h): the user's, going by the
// locale (LC_ALL, LC_CTYPE, LANG), or UTF-8 when the user has set up none but
// ASCII, or one that cannot be loaded, since nearly every terminal takes it
// (CharacterSet::utf8OrSingleBytes then). Returns the kind of that set.
// Call before any decoding; nothing else in the program depends on LC_CTYPE.
CharacterSet useTerminalCharacterSet();

// A typed byte that is no character of the terminal's set goes through the
// editor as a stand-in character of its own, from the low surrogates, which
// no character set encodes; it is handed on as the byte it stands for.
wchar_t standInFor(char byte);
// The byte that 'wide' stands in for; nothing when it is an ordinary character.
std::optional<char> byteStoodInFor(wchar_t wide);

// Decodes bytes as they are typed, one at a time, into characters. Bytes
// that make no character of the terminal's set, and characters that would
// act as the editor's commands though typed as text (C1 controls), come out
// as stand-ins; a control byte cuts an unfinished character short. A zero
// byte (Ctrl-Space) is no key and goes into nothing.
class KeyDecoder {
 public:
  KeyDecoder() = default;
  KeyDecoder(const KeyDecoder&) = delete;
  KeyDecoder& operator=(const KeyDecoder&) = delete;
  KeyDecoder(KeyDecoder&&) = delete;
  KeyDecoder& operator=(KeyDecoder&&) = delete;
  ~KeyDecoder() = default;

  // Takes the next byte typed. Returns false when memory ran out for the
  // characters it makes, some of which are then lost.
  bool take(char byte);
  // Whether no character is waiting and none is begun.
  bool empty() const { return count_ == 0 && unfinishedSize_ == 0; }
  // The next character decoded, if any.
  std::optional<wchar_t> next();

 private:
  // Hands on the bytes of the unfinished character as stand-ins.
  void giveUpUnfinished();
  // Hands on the character 'wide' that 'byte' has finished.
  void finish(wchar_t wide, char byte);
  // Queues 'wide' for next(); notes in outOfMemory_ when it cannot.
  void hand(wchar_t wide);

  std::mbstate_t state_{};
  // The bytes of a character begun but not finished.
  std::array<char, MB_LEN_MAX> unfinished_{};
  std::size_t unfinishedSize_ = 0;
  // Characters decoded, not taken yet: 'count_' from 'first_' on, in the
  // decoder itself while they fit (as one key at a time does), else in
  // 'grown_'.
  std::array<wchar_t, 3> inline_{};
  std::unique_ptr<wchar_t[]> grown_;
  std::size_t capacity_ = inline_.size();
  wchar_t* decoded() { return grown_ ? grown_.get() : inline_.data(); }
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
// character may end the line: a line end before it (typed as a character,
// after Ctrl-V) is dropped.
std::string bytesOf(std::wstring_view line);

#endif
