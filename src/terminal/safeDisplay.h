#ifndef QUIMBREL_SAFE_DISPLAY_H
#define QUIMBREL_SAFE_DISPLAY_H

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8; single bytes (0x80 to 0x9F controls); several bytes a character
// (GB18030, Big5); or, in the C locale, UTF-8 or perhaps single bytes.
enum class CharacterSet { utf8, singleBytes, multibytes, utf8OrSingleBytes };

// The terminal's character set, the locale's (UTF-8 for one of ASCII only),
// found at the first call, which sets LC_CTYPE to it.
CharacterSet useTerminalCharacterSet();

// How a listing shows stored texts: made visible (appendVisible) at a
// terminal, in its character set; elsewhere, as stored.
struct Display {
  bool terminal = false;
  CharacterSet set = CharacterSet::utf8;
};

// The most bytes that one byte of a text takes when made visible.
constexpr std::size_t VISIBLE_GROWTH = 4;

// Writes 'text' at 'to' so that no byte reaches the terminal's controls, nor
// a character reorders or hides the text around it: only tab and printable
// characters of 'set' go as they are. Needs room for VISIBLE_GROWTH times the
// text's size at 'to'; returns the end written.
char* appendVisible(char* to, std::string_view text, CharacterSet set);

class Writer;

// Writes the lines of 'text' at 'out', each made visible as appendVisible
// does, their line ends kept as line ends. Allocates nothing. Returns whether
// anything shows otherwise than as it is in 'text'.
bool writeVisibleLines(Writer& out, std::string_view text, CharacterSet set);

// 'text' (a path, a line of a file) as a message shows it, whatever reads it:
// printable ASCII but the backslash and the double quote as it is, every
// other byte as \xHH, so that a quoted text stays whole.
std::string shownInMessage(std::string_view text);

#endif
