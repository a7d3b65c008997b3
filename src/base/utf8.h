// Cutting texts without splitting their characters.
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

#endif
