// The prompt that a line editor shows: the line the dialogue has begun.
#ifndef QUIMBREL_PROMPT_LINE_H
#define QUIMBREL_PROMPT_LINE_H

#include <string>

class Writer;

// Hands on everything 'screen' holds up to and including the last line end,
// and takes the rest out of it: the start of a line not yet ended, which a
// line editor shows as its prompt, so that it can draw it again. Should that
// line have begun in bytes already handed on, everything is handed on and
// the result is empty.
std::string takeUnfinishedLine(Writer& screen);

#endif
