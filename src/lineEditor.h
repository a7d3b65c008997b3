// Line editing for answers typed at a terminal.
#ifndef QUIMBREL_LINE_EDITOR_H
#define QUIMBREL_LINE_EDITOR_H

#include <histedit.h>
#include <termios.h>

#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fileDescriptor.h"
#include "reader.h"

class Writer;

// The settings of a terminal as they were found, put back when the object goes
// (and on request).
class TerminalSettings {
 public:
  explicit TerminalSettings(int fd);
  TerminalSettings(const TerminalSettings&) = delete;
  TerminalSettings& operator=(const TerminalSettings&) = delete;
  TerminalSettings(TerminalSettings&&) = delete;
  TerminalSettings& operator=(TerminalSettings&&) = delete;
  ~TerminalSettings() { restore(); }

  void restore() const;

 private:
  int fd_;
  termios found_{};
  bool known_ = false;
};

struct EditLineEnd {
  void operator()(EditLine* editor) const { el_end(editor); }
};
struct HistoryEnd {
  void operator()(HistoryW* history) const { history_wend(history); }
};

// Reads the lines typed at the terminal on standard input through libedit:
// the user can move in the line and change it (emacs keys), and Up and Down go
// through the lines given earlier in the run, kept in memory only.
//
// Each line, with its line end, is handed on as it would have arrived from the
// terminal in its ordinary line mode; what it means is for the reader of the
// lines to decide. The prompt is whatever 'screen' holds of the line it has
// not ended yet: the editor shows it, so that it can draw the line again.
//
// The terminal is in the editor's own mode only while a line is being typed;
// before and after, and when the editor goes, it is as the editor found it.
// The editor waits for each key with waitLettingSignalsIn (stopSignals.h),
// so the program must hold the stop signals back first; a stop signal ends
// the input, as the terminal's end of file does.
class LineEditor {
 public:
  // An editor for the terminal on standard input, or nothing when it cannot
  // work: when standard output, where it draws the line, is no terminal, or
  // when libedit cannot start. 'screen' writes to standard output and must
  // outlive the editor.
  static std::unique_ptr<LineEditor> start(Writer& screen);

  // Use start(), which checks that the editor could start.
  explicit LineEditor(Writer& screen);
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;
  LineEditor(LineEditor&&) = delete;
  LineEditor& operator=(LineEditor&&) = delete;
  ~LineEditor() = default;

  // The next line typed, with its line end, valid until the next call; nothing
  // once the input has ended.
  std::optional<std::string_view> nextLine();

  // nextLine() as a Reader's source. The editor must outlive it.
  LineSource lines() {
    return [this] { return nextLine(); };
  }

 private:
  static char* prompt(EditLine* editor);
  static int readCharacter(EditLine* editor, wchar_t* character);
  // Takes one typed byte into decoded_: the character it completes, if any;
  // bytes that make no character of the terminal's set, as themselves.
  void decode(char byte);

  static LineEditor& of(EditLine* editor);

  // First, so that it is put back last, after libedit has ended.
  TerminalSettings settings_;
  Writer& screen_;
  std::string prompt_;
  std::string line_;
  std::mbstate_t typed_{};
  // The bytes of a character begun but not finished.
  std::string unfinished_;
  // Characters decoded, not yet handed to libedit.
  std::wstring decoded_;
  // The terminal on standard input, opened again so as not to wait in a read
  // (openTerminalWithoutWaiting); standard input itself where that cannot be.
  FileDescriptor input_;
  // Before the editor, which uses it.
  std::unique_ptr<HistoryW, HistoryEnd> history_;
  std::unique_ptr<EditLine, EditLineEnd> editor_;
};

#endif
