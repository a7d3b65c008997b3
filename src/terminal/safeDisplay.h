#ifndef QUIMBREL_SAFE_DISPLAY_H
#define QUIMBREL_SAFE_DISPLAY_H

#include <cstddef>
#include <string>
#include <string_view>

// A terminal's character set: UTF-8; single bytes (Latin-1), 0x80 to 0x9F
// controls; several bytes a character (GB18030, Big5), decoded under
// LC_CTYPE; or, in the C locale, likely UTF-8 but perhaps single bytes.
enum class CharacterSet { utf8, singleBytes, multibytes, utf8OrSingleBytes };

// The terminal's character set, found at the first call, which sets LC_CTYPE
// to it: the user's, going by the locale (LC_ALL, LC_CTYPE, LANG), or UTF-8
// when the user has set up none but ASCII, or one that cannot be loaded
// (CharacterSet::utf8OrSingleBytes then). Nothing else in the program
// depends on LC_CTYPE.
CharacterSet useTerminalCharacterSet();

// How a listing shows stored texts: made visible (appendVisible) at a
// terminal, in its character set; elsewhere, as stored.
struct Display {
  bool terminal = false;
  CharacterSet set = CharacterSet::utf8;
};

// The most bytes that one byte of a text takes when made visible.
constexpr std::size_t VISIBLE_GROWTH = 4;

// Writes 'text' at 'to' so that no byte of it can reach the terminal's
// control functions, nor a character reorder or hide the text around it: only
// tab and the printable characters of 'set' go as they are (for multibytes,
// decoded under LC_CTYPE, which must be the terminal's). Needs room for
// VISIBLE_GROWTH times the text's size at 'to'; returns the end written.
char* appendVisible(char* to, std::string_view text, CharacterSet set);

class Writer;

// Writes the lines of 'text' at 'out', each made visible as appendVisible
// does, their line ends kept as line ends. Allocates nothing. Returns whether
// anything shows otherwise than as it is in 'text'.
bool writeVisibleLines(Writer& out, std::string_view text, CharacterSet set);

// 'text' (a path, a link's target, a line of a file) as a message shows it,
// whatever reads it: printable ASCII as it is but for the backslash and the
// double quote, every other byte as \xHH, so that no control byte reaches a
// terminal and a quoted text stays whole.
std::string shownInMessage(std::string_view text);

#endif
