// The kinds of character set that a terminal takes.
#ifndef QUIMBREL_CHARACTER_SET_H
#define QUIMBREL_CHARACTER_SET_H

// How a terminal makes characters of bytes: UTF-8, as nearly every one does;
// a character set of single bytes (Latin-1), where any byte 0x80 to 0x9F is a
// control; another of several bytes a character (GB18030, Shift_JIS, EUC-JP,
// Big5), which the C library decodes under the locale's LC_CTYPE; or, in the
// C locale, which names none, UTF-8 as the likely one, on a terminal that may
// still take single bytes and read some bytes within a character as controls.
enum class CharacterSet { utf8, singleBytes, multibytes, utf8OrSingleBytes };

#endif
