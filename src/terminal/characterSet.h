#ifndef QUIMBREL_CHARACTER_SET_H
#define QUIMBREL_CHARACTER_SET_H

// A terminal's character set: UTF-8; single bytes (Latin-1), 0x80 to 0x9F
// controls; several bytes a character (GB18030, Big5), decoded under
// LC_CTYPE; or, in the C locale, likely UTF-8 but perhaps single bytes.
enum class CharacterSet { utf8, singleBytes, multibytes, utf8OrSingleBytes };

#endif
