// A build without libedit has no line editor: answers typed at a terminal are
// read as through a pipe, with the terminal's own line mode (Backspace and
// Ctrl-U still work there).
#include "terminal/lineEditor.h"

const bool LineEditor::LINE_EDITING_BUILT = false;

struct LineEditor::State {};

std::unique_ptr<LineEditor> LineEditor::start(Writer& /*screen*/) { return nullptr; }

LineEditor::LineEditor(std::unique_ptr<State> state) : state_(std::move(state)) {}

LineEditor::~LineEditor() = default;

LineSource LineEditor::lines() {
  return [] { return SourcedLine{}; };
}

void LineEditor::ask(std::string_view /*question*/, std::size_t /*longest*/, bool /*remembered*/) {}
