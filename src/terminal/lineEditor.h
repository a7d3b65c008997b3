// Line editing for answers typed at a terminal.
#ifndef QUIMBREL_LINE_EDITOR_H
#define QUIMBREL_LINE_EDITOR_H

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "base/reader.h"

class Writer;

// Reads the lines typed at the terminal on standard input through libedit:
// the user can move in the line and change it (emacs keys), and Up and Down go
// through the lines given earlier in the run to the same question (ask()),
// kept in memory only.
//
// Each line, with its line end, is handed on as it would have arrived from the
// terminal in its ordinary line mode; what it means is for the reader of the
// lines to decide. The prompt is whatever 'screen' holds of the line it has
// not ended yet: the editor shows it, so that it can draw the line again.
//
// Only Enter ends a line: a line end typed as a character (after Ctrl-V) and
// a zero byte (Ctrl-Space) go into no line. Only the keys that the manual
// lists act (libedit's emacs keys); any other key does nothing, and the
// escape sequence of a function key the editor does not use is dropped
// whole. No byte beyond ASCII acts as a command, whatever the locale. Ctrl-D on an empty
// line ends the input, also when typed before the editor reads. Lines
// finished before the editor reads, in the terminal's own line mode, are
// handed on as the terminal edited them.
//
// The terminal is in the editor's own mode only while a line is being typed;
// before and after, while the program is stopped (Ctrl-Z), and when the
// editor goes, it is as the editor found it. The editor waits for each key
// with waitForTerminal (signals/waits.h), so the program must block the stop
// signals first (holdStopSignals); a stop signal ends the input, as the
// terminal's end of file does, and a cancel leaves the line (cancel.h). After
// a stop and after a new window size, the prompt and the line are drawn
// again: the editor is the JobControlHooks while it lives, so there is one
// editor at a time. Starting it sets LC_CTYPE to the terminal's
// character set (useTerminalCharacterSet).
//
// A build without libedit (LINE_EDITING_BUILT is false) has no editor: start()
// then always returns nothing, and answers are read as through a pipe, with
// the terminal's own line mode.
class LineEditor {
 public:
  // Whether this build has line editing at all.
  static const bool LINE_EDITING_BUILT;

  // An editor for the terminal on standard input, or nothing when it cannot
  // work: when standard output, where it draws the line, is no terminal, or
  // when libedit cannot start (or is not built in). 'screen' writes to
  // standard output and must outlive the editor.
  static std::unique_ptr<LineEditor> start(Writer& screen);

  // Use start(), which checks that the editor could start.
  struct State;
  explicit LineEditor(std::unique_ptr<State> state);
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;
  LineEditor(LineEditor&&) = delete;
  LineEditor& operator=(LineEditor&&) = delete;
  ~LineEditor();

  // The next line typed, with its line end, valid until the next call; nothing
  // once the input has ended.
  std::optional<std::string_view> nextLine();

  // Says what the lines from now on answer: the editor keeps the lines given
  // to each 'question' apart (Up recalls the earlier answers to the same
  // one), and holds a line to at most 'longest' bytes, refusing a character
  // that would go past them with the terminal's bell, so that the line shown
  // is the line kept. Until the first call, all lines answer one question, of
  // any length.
  void ask(std::string_view question, std::size_t longest);

  // nextLine() as a Reader's source, which leaves the dialogue step under
  // way (leaveCancelled) when the line was given up to a cancel. The
  // editor must outlive it.
  LineSource lines();

 private:
  // Everything libedit needs, in State, is kept out of this header so that
  // the rest of the program builds without libedit's headers.
  std::unique_ptr<State> state_;
};

#endif
