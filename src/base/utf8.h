// UTF-8: well-formed characters, and cutting texts without splitting them.
#ifndef QUIMBREL_UTF8_H
#define QUIMBREL_UTF8_H

#include <cstddef>
#include <string_view>

// How many bytes of 'kept', the start of a longer text, to keep so that the
// cut does not split a UTF-8 character that 'next' (the first byte cut off,
// or Reader::END) continues; a text that is not UTF-8 is kept whole.
std::size_t keepWholeCharacters(std::string_view kept, int next);

// The length of the well-formed UTF-8 character (a shortest form, no
// surrogate, at most U+10FFFF) that starts 'text', or 0.
std::size_t characterLength(std::string_view text);

#endif
