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

  // Use start(). State, libedit's part, stays out of this header.
  struct State;
  explicit LineEditor(std::unique_ptr<State> state);
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;
  LineEditor(LineEditor&&) = delete;
  LineEditor& operator=(LineEditor&&) = delete;
  ~LineEditor();

  // Says what the lines from now on answer: the editor keeps the lines given
  // to each 'question' apart (Up recalls the earlier answers to the same
  // one), and holds a line to at most 'longest' bytes, refusing a character
  // that would go past them with the terminal's bell, so that the line shown
  // is the line kept. Unless 'remembered', its answers go into no history.
  // Until the first call, all lines answer one question, of any length.
  void ask(std::string_view question, std::size_t longest, bool remembered);

  // A Reader's source of the lines typed, each with its line end, valid until
  // the next; or why there is none: the input ended (also by a stop signal),
  // failed (ENOMEM, memory ran out for the keys typed), or a cancel gave it
  // up. The editor must outlive it.
  LineSource lines();

 private:
  std::unique_ptr<State> state_;
};

// The prompt: what 'screen' holds after its last line end, taken out of it,
// the rest handed on; empty when that line began in bytes handed on.
std::string takeUnfinishedLine(Writer& screen);

#endif
