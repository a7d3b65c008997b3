#ifndef QUIMBREL_LINE_EDITOR_H
#define QUIMBREL_LINE_EDITOR_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/reader.h"

class Writer;

// Line editing, through libedit, of the lines typed at the terminal on
// standard input, each handed on with its line end as the terminal's own line
// mode would; the prompt is what 'screen' holds of its unended line. A stop
// signal ends the input, a cancel gives the line up. One editor at a time;
// starting it sets LC_CTYPE to the terminal's character set. Precondition:
// the signals' handlers are installed (holdStopSignals).
class LineEditor {
 public:
  // Whether this build has line editing at all.
  static const bool LINE_EDITING_BUILT;

  // An editor for the terminal on standard input, or nothing when standard
  // output is no terminal or libedit cannot start (or is not built in).
  // 'screen' writes to standard output and must outlive the editor.
  static std::unique_ptr<LineEditor> start(Writer& screen);

  // Use start(), which checks that the editor could start.
  struct State;
  explicit LineEditor(std::unique_ptr<State> state);
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;
  LineEditor(LineEditor&&) = delete;
  LineEditor& operator=(LineEditor&&) = delete;
  ~LineEditor();

  // The next line typed, with its line end, valid until the next call; or,
  // when there is none, why: the input ended (also by a stop signal), failed
  // (ENOMEM, when memory ran out for the keys typed), or the line was given
  // up to a cancel.
  SourcedLine nextLine();

  // Says what the lines from now on answer: the editor keeps the lines given
  // to each 'question' apart (Up recalls the earlier answers to the same
  // one), and holds a line to at most 'longest' bytes, refusing a character
  // that would go past them with the terminal's bell, so that the line shown
  // is the line kept. Unless 'remembered', its answers go into no history.
  // Until the first call, all lines answer one question, of any length.
  void ask(std::string_view question, std::size_t longest, bool remembered);

  // nextLine() as a Reader's source. The editor must outlive it.
  LineSource lines();

 private:
  // Everything libedit needs, in State, is kept out of this header so that
  // the rest of the program builds without libedit's headers.
  std::unique_ptr<State> state_;
};

// What the editor shows as its prompt: everything 'screen' holds after its
// last line end, taken out of it, and the rest handed on. Empty when that
// line began in bytes already handed on, which are then all handed on.
std::string takeUnfinishedLine(Writer& screen);
// The cursor's column after 'prompt' (bytes in the terminal's set; a byte of
// no character takes one) and the characters before it, as libedit shows them.
int cursorColumn(std::string_view prompt, std::wstring_view beforeCursor);

#endif
