// The three kinds of answer the user types at a prompt: a text, a letter and a
// whole number. Each one takes its whole line, however long: the next prompt
// reads the next line.
#ifndef QUIMBREL_ANSWERS_H
#define QUIMBREL_ANSWERS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/numbers.h"
#include "base/reader.h"
#include "base/writer.h"
#include "terminal/safeDisplay.h"

class LineEditor;

// The dialogue with the user, at a terminal or through a pipe: answers come
// from 'in', prompts and listings go to 'out'. At a terminal, 'in' takes its
// lines from 'editor' (else null), which is told what each answer is; the
// listings show their texts as 'display' says. None is owned.
struct Console {
  Reader& in;
  Writer& out;
  LineEditor* editor = nullptr;
  Display display = Display();
};

// How a question was left.
enum class Reply {
  answered,
  // The input ended first.
  ended,
  // A cancel (Ctrl-C at a terminal) gave the question up; the input goes on.
  cancelled,
};

// An answer to a question: its value is set only when it was answered.
template <typename Value>
struct Answer {
  Reply reply = Reply::ended;
  Value value{};

  bool answered() const { return reply == Reply::answered; }
};

// Removes the rest of the current line, up to and including its line end (or
// up to the end of the input), however long it is. Nothing of it is kept.
void discardLine(Reader& in);

// Takes up to INPUT_MAX - 1 bytes before the next line end, skipping nothing,
// then discards the rest of the line. A carriage return right before the line
// end belongs to the line end and is not kept; one anywhere else is. A UTF-8
// character that the cut at INPUT_MAX - 1 bytes would split is left out whole
// (keepWholeCharacters). An empty line gives an empty text. Returns nothing
// when the input has ended before the answer began. A cancel that
// interrupts the input (Reader::cancelled) ends it as well, and is left to
// the caller to take.
std::optional<std::string> readTextAnswer(Reader& in);

// Skips white space (empty lines included), takes one byte, discards the rest
// of its line and returns the byte with A to Z made lower case. Returns nothing
// when the input ends first.
std::optional<char> readLetterAnswer(Reader& in);

struct NumberAnswer {
  enum class Kind { number, noDigits, outOfRange, ended };
  Kind kind;
  std::int32_t value;
};

// Skips white space (empty lines included), reads an integer and discards the
// rest of its line: "12abc" gives 12.
NumberAnswer readNumberAnswer(Reader& in);

// The questions below take the cancel that interrupts their answer, if any,
// from the reader, and reply Reply::cancelled; the pending cancel itself
// (cancel.h) is left for the session to take.

// Whether Up at a question recalls the earlier answers to it.
enum class Recall { earlierAnswers, none };

// Writes 'prompt' and reads a letter answer (readLetterAnswer).
Answer<char> askLetter(Console& console, std::string_view prompt, Recall recall);

// Writes 'prompt' and reads a number of at least 'minimum'; after an answer
// that is no such number, says what is wanted and asks again.
Answer<std::int32_t> askNumber(Console& console, std::string_view prompt, std::int32_t minimum);

// Writes 'prompt' and reads a text answer; a text holding 'refused' (a
// character its keeper cannot store) is refused and asked for again.
Answer<std::string> askText(Console& console, std::string_view prompt, char refused);

#endif
