// UTF-8: well-formed characters, and cutting texts without splitting them.
#ifndef QUIMBREL_UTF8_H
#define QUIMBREL_UTF8_H

#include <cstddef>
#include <string_view>

// How many bytes of 'kept', the first bytes of a longer text that was cut, to
// keep so that the cut does not split a UTF-8 character: 'next' is the first
// byte that was cut off (0 to 255), or anything else (Reader::END, say) when
// nothing was. When 'kept' ends in the start of a valid multi-byte UTF-8
// sequence that 'next' continues, that start is dropped; otherwise, and for
// any text that is not UTF-8, all of 'kept' stays.
std::size_t keepWholeCharacters(std::string_view kept, int next);

// The length of the well-formed UTF-8 character at the start of 'text' (a
// shortest form, no surrogate, at most U+10FFFF; an ASCII byte is one), or 0
// when none starts there or 'text' is empty.
std::size_t characterLength(std::string_view text);

#endif
