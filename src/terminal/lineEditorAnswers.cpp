// The line editor's answers: held to the length the question takes, and the
// lines typed before the editor reads.
#include <cstdint>
#include <string>

#include "base/writer.h"
#include "signals/cancel.h"
#include "terminal/keyDecoder.h"
#include "terminal/lineEditorState.h"
#include "terminal/safeDisplay.h"

namespace {

// What a text the editor holds takes once handed on, in bytes.
std::size_t bytesIn(std::wstring_view characters) { return bytesOf(characters).size(); }

}  // namespace

bool LineEditor::State::fits(wchar_t character) const {
  if (longest == SIZE_MAX) {
    return true;
  }
  const std::wstring_view added(&character, 1);
  return bytesIn(beforeCursor()) + bytesIn(added) + bytesIn(fromCursor()) <= longest;
}

bool LineEditor::State::keepToLongest() {
  if (longest == SIZE_MAX || !editing) {
    return false;
  }
  EditLine* edit = editor.get();
  bool cut = false;
  while (bytesIn(beforeCursor()) + bytesIn(fromCursor()) > longest) {
    if (beforeCursor().empty()) {
      el_cursor(edit, static_cast<int>(fromCursor().size()));
    }
    el_wdeletestr(edit, 1);
    cut = true;
  }
  if (cut) {
    refuse();
  }
  return cut;
}

std::string LineEditor::State::keptOf(const std::string& answer) const {
  if (answer.size() <= longest) {
    return answer;
  }
  std::wstring kept;
  std::size_t size = 0;
  for (const wchar_t character : charactersOf(answer)) {
    size += bytesIn(std::wstring_view(&character, 1));
    if (size > longest) {
      break;
    }
    kept += character;
  }
  return bytesOf(kept);
}

std::string_view LineEditor::State::typedLine() {
  const std::string answer = keptOf(typedAhead.nextLine());
  line = answer + "\n";
  // Shown after its prompt, as the editor would have shown it; the terminal
  // echoed it where it was typed, its controls as "^[". Written raw, an
  // escape sequence pasted into it would act on the terminal.
  screen.write(promptText);
  static_cast<void>(writeVisibleLines(screen, answer, characterSet));
  screen.put('\n');
  screen.flush();
  addToHistory(charactersOf(answer));
  return std::string_view(line);
}

void LineEditor::State::takeTypedAhead() {
  // Lines taken before a Ctrl-C are dropped, as the terminal dropped what it
  // still held then.
  if (cancelsSoFar() != cancelsAtTake) {
    while (typedAhead.hasLine()) {
      static_cast<void>(typedAhead.nextLine());
    }
  }
  cancelsAtTake = cancelsSoFar();
  // Keys already taken for the editor come before anything still held.
  if (typedAhead.ended() || keysWaiting() || !inLineMode(STDIN_FILENO)) {
    return;
  }
  for (const char byte : typedAhead.take([] { return readWaiting(keyboard()); })) {
    keys.take(byte);
  }
}
