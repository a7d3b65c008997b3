// The line editor and the screen: job control, and the line drawn again.
#include <cstdio>
#include <string>

#include "terminal/lineEditorState.h"
#include "terminal/redraw.h"
#include "terminal/terminalMode.h"

void LineEditor::State::giveUpLine(bool cancelled) const {
  // Output held with Ctrl-S would hold the terminal's settings, which wait
  // for it, and with them the end of the program.
  releaseHeldOutput(STDIN_FILENO);
  // What the program says next goes below the line given up.
  if (inForeground(STDOUT_FILENO)) {
    moveBelowLine();
  }
  if (!inForeground(STDIN_FILENO) && !cancelled) {
    // libedit would put its settings back as it gives up the line, and be
    // stopped for it; the program ends on the signal, and edits no more
    // lines.
    el_set(editor.get(), EL_EDITMODE, 0);
  }
}

void LineEditor::State::jobControl(void* context, JobControlEvent event) noexcept {
  State& self = *static_cast<State*>(context);
  switch (event) {
    case JobControlEvent::beforeStop:
      self.beforeStop();
      break;
    case JobControlEvent::afterContinue:
      self.afterContinue();
      break;
    case JobControlEvent::afterContinueToEnd:
      self.afterContinueToEnd();
      break;
    case JobControlEvent::afterResize:
      self.afterResize();
      break;
  }
}

void LineEditor::State::beforeStop() const noexcept {
  if (!editing) {
    return;
  }
  // The shell's words go below the line, which stays on the screen as typed:
  // not every shell starts them on a line of their own.
  moveBelowLine();
  mode.restore();
}

void LineEditor::State::afterContinue() noexcept {
  // Continued in the background (bg), the program takes no settings, the
  // shell's raw mode among them, for its own: the editor's mode is set when
  // the shell hands the terminal over and continues it again (fg).
  if (!inForeground(STDIN_FILENO)) {
    return;
  }
  if (!editing) {
    // Between lines the terminal is in the settings found, which the shell
    // may have changed meanwhile: the new ones are put back after each line.
    mode.noteFoundAgain();
    return;
  }
  mode.resumeWorking();
  continued = true;
}

void LineEditor::State::afterContinueToEnd() noexcept {
  // The settings that the shell handed over are those put back at the end,
  // as after any other continuation.
  if (inForeground(STDIN_FILENO)) {
    mode.noteFoundAgain();
  }
}

void LineEditor::State::afterResize() noexcept {
  if (editing) {
    resized = true;
  }
}

int LineEditor::State::columns() const {
  int columns = 0;
  if (el_get(editor.get(), EL_GETTC, "co", &columns) != 0 || columns <= 0) {
    columns = 80;
  }
  return columns;
}

std::wstring_view LineEditor::State::beforeCursor() const {
  const LineInfoW* info = el_wline(editor.get());
  return {info->buffer, static_cast<std::size_t>(info->cursor - info->buffer)};
}

std::wstring_view LineEditor::State::fromCursor() const {
  const LineInfoW* info = el_wline(editor.get());
  return {info->cursor, static_cast<std::size_t>(info->lastchar - info->cursor)};
}

int LineEditor::State::cursorColumn() const { return ::cursorColumn(promptText, beforeCursor()); }

void LineEditor::State::moveBelowLine() const {
  // Written directly, as libedit may be in the middle of its own output.
  const int width = columns();
  const int cursor = cursorColumn();
  ::moveBelowLine(display(), cursor, cursor + shownWidth(fromCursor()), width);
}

bool LineEditor::State::drawAgain() {
  EditLine* edit = editor.get();
  if (continued) {
    el_resize(edit);
    static_cast<void>(std::fputs("\r", screenStream.get()));
    // libedit forgets where it drew the line, and draws it anew here.
    el_set(edit, EL_REFRESH);
    continued = false;
    resized = false;
  }
  if (resized) {
    el_resize(edit);
    // What the old width left below the cursor goes; libedit draws the rows
    // above it again.
    const char* clearDown = nullptr;
    if (el_get(edit, EL_GETTC, "cd", &clearDown) == 0 && clearDown != nullptr) {
      static_cast<void>(std::fputs("\r", screenStream.get()));
      static_cast<void>(std::fputs(clearDown, screenStream.get()));
    }
  }
  const bool cut = keepToLongest();
  const bool again = resized || cut;
  resized = false;
  return again;
}

void LineEditor::State::refuse() {
  if (!refused) {
    static_cast<void>(std::fputs("\a", screenStream.get()));
    static_cast<void>(std::fflush(screenStream.get()));
  }
  refused = true;
}
