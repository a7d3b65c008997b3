// What the line editor holds while it lives: libedit's editor and history,
// the terminal's mode and the keys typed. For the units of the editor only
// (lineEditor*.cpp), which build with libedit's header.
#ifndef QUIMBREL_LINE_EDITOR_STATE_H
#define QUIMBREL_LINE_EDITOR_STATE_H

#include <histedit.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "signals/jobControl.h"
#include "terminal/keyDecoder.h"
#include "terminal/keySequences.h"
#include "terminal/lineEditor.h"
#include "terminal/terminalDescriptor.h"
#include "terminal/terminalMode.h"
#include "terminal/typedAhead.h"

class Writer;

struct EditLineEnd {
  void operator()(EditLine* editor) const { el_end(editor); }
};
struct HistoryEnd {
  void operator()(HistoryW* history) const { history_wend(history); }
};

struct FileClose {
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the stream's one owner closes it
  void operator()(FILE* file) const { static_cast<void>(std::fclose(file)); }
};
using File = std::unique_ptr<FILE, FileClose>;

struct LineEditor::State final {
  explicit State(Writer& screen);
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  State(State&&) = delete;
  State& operator=(State&&) = delete;
  ~State() { setJobControlHook(nullptr, nullptr); }

  SourcedLine nextLine();
  void ask(std::string_view asked, std::size_t most, bool recalled);

  // What the waits tell of job control (setJobControlHook), for the State
  // at 'context'.
  static void jobControl(void* context, JobControlEvent event) noexcept;
  void beforeStop() const noexcept;
  void afterContinue() noexcept;
  void afterContinueToEnd() noexcept;
  void afterResize() noexcept;

  static char* prompt(EditLine* editor);
  static int readCharacter(EditLine* editor, wchar_t* character);
  int nextCharacter(wchar_t* character);
  static State& of(EditLine* editor);
  // Takes what was typed before the editor reads, while the terminal is still
  // in its own line mode: the lines finished, the end of the input, and the
  // start of a line as keys.
  void takeTypedAhead();
  // Hands on a line that the terminal's line mode has already edited.
  std::string_view typedLine();
  void addToHistory(const std::wstring& entry) const;
  // The history of the question asked, begun at its first line.
  HistoryW* historyOf(const std::string& asked);
  // Whether the line, with 'character' put in at the cursor, holds no more
  // than the question takes.
  bool fits(wchar_t character) const;
  // Cuts the line to what the question takes, from the cursor back, should a
  // command have made it longer (Ctrl-Y, a change of case); returns whether
  // it did, and the line is to be drawn again.
  bool keepToLongest();
  // 'answer', typed ahead, cut to what the question takes, whole characters.
  std::string keptOf(const std::string& answer) const;
  // The terminal's bell, once for keys refused one after the other.
  void refuse();
  // Draws the line again where a stop left the cursor; returns whether
  // libedit is to draw it again from its first row, after a new window size
  // or a cut (keepToLongest).
  bool drawAgain();
  // Moves the cursor to a new line below the line being typed.
  void moveBelowLine() const;
  // Readies the screen and the terminal for a line given up to a stop signal
  // or, when 'cancelled', to a cancel.
  void giveUpLine(bool cancelled) const;
  // The characters of the line before the cursor, and from the cursor on.
  std::wstring_view beforeCursor() const;
  std::wstring_view fromCursor() const;
  // Where the cursor is in the line, the prompt's columns included.
  int cursorColumn() const;
  // The screen's width in columns.
  int columns() const;

  // First, so that it is put back last, after libedit has ended.
  TerminalMode mode;
  Writer& screen;
  std::string promptText;
  std::string line;
  // Keys decoded, not yet handed to libedit.
  KeyDecoder keys;
  KeySequences sequences;
  bool keysWaiting() const { return !keys.empty() || !sequences.empty(); }
  // The question the line answers, and the most bytes its answer takes.
  std::string question;
  std::size_t longest = SIZE_MAX;
  // Whether its answers go into its history, for Up to recall.
  bool remembered = true;
  // The terminal's character set, in which lines typed ahead are shown.
  CharacterSet characterSet = CharacterSet::utf8;
  // Whether the last key was refused, the bell rung for it.
  bool refused = false;
  TypedAhead typedAhead;
  // cancelsSoFar() when lines typed ahead were last taken.
  int cancelsAtTake = 0;
  // Whether the last line was given up to a cancel: its wait for a key
  // returned WaitResult::cancelled.
  bool lineCancelled = false;
  // Whether the last line was given up because memory ran out for the keys
  // typed.
  bool outOfMemory = false;
  // Whether libedit has the terminal, in its own mode (the working mode).
  bool editing = false;
  // What the hooks of job control have noted, from within a wait, for the
  // line to be drawn again at the next key: after a stop, it is drawn anew
  // where the cursor is, the shell having written on the screen; after a new
  // window size only, libedit draws it again from its first row.
  bool continued = false;
  bool resized = false;
  // The terminals, read and written without waiting (terminalDescriptor.h).
  static int keyboard() { return withoutWaiting(STDIN_FILENO); }
  static int display() { return withoutWaiting(STDOUT_FILENO); }
  // Before the editor, which uses them.
  File screenStream;
  File messages;
  // Each question's own history, and the one in use.
  std::map<std::string, std::unique_ptr<HistoryW, HistoryEnd>, std::less<>> histories;
  HistoryW* history = nullptr;
  std::unique_ptr<EditLine, EditLineEnd> editor;
};

#endif
