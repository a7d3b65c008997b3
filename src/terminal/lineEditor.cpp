#include "terminal/lineEditor.h"

// The adapter to libedit: the editor's start, its keys and history, and the
// reading of a line. Job control and drawing the line again are in
// lineEditorScreen.cpp; the answer's length and the lines typed ahead in
// lineEditorAnswers.cpp. What the editor does around libedit (the terminal's
// mode, the decoding of keys, the lines typed ahead, where the line is on the
// screen) is in units of its own.
//
// Only Enter ends a line: a line end typed as a character (after Ctrl-V) and
// a zero byte (Ctrl-Space) go into no line. Only the keys that the manual
// lists act (libedit's emacs keys); any other key does nothing, and the
// escape sequence of a function key the editor does not use is dropped whole.
// No byte beyond ASCII acts as a command, whatever the locale. Ctrl-D on an
// empty line ends the input, also when typed before the editor reads. Lines
// finished before the editor reads, in the terminal's own line mode, are
// handed on as the terminal edited them.
//
// The terminal is in the editor's own mode only while a line is being typed;
// before and after, while the program is stopped (Ctrl-Z), and when the
// editor goes, it is as the editor found it. The editor waits for each key
// with waitForTerminal (signals/waits.h), which takes the stop signals and
// the cancel. After a stop and after a new window size, the prompt and the
// line are drawn again: the editor is the job control hook while it lives.
#include <histedit.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cwctype>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "base/writer.h"
#include "signals/jobControl.h"
#include "signals/stopSignals.h"
#include "signals/waits.h"
#include "terminal/keyDecoder.h"
#include "terminal/keySequences.h"
#include "terminal/lineEditorState.h"
#include "terminal/promptLine.h"
#include "terminal/terminalDescriptor.h"
#include "terminal/terminalMode.h"
#include "terminal/typedAhead.h"

const bool LineEditor::LINE_EDITING_BUILT = true;

namespace {

constexpr int HISTORY_SIZE = 100;
// Bound to ed-redisplay (EDITOR_KEYS): libedit draws the line again from its
// first row, as it knows it.
constexpr wchar_t CTRL_R = 0x12;

// libedit draws the line through a stream of its own, on 'cookie', the screen's
// terminal. Its writes wait as the rest of the program's output does
// (waitForScreen), only with the stop signals unblocked: on a terminal held
// with Ctrl-S, a stop signal still takes effect, and the write fails.
ssize_t writeToScreen(void* /*cookie*/, const char* bytes, std::size_t size) {
  const int screen = withoutWaiting(STDOUT_FILENO);
  std::size_t sent = 0;
  while (sent < size) {
    if (waitForScreen(screen, nullptr) != InputState::ready) {
      errno = EINTR;
      return -1;
    }
    const ssize_t count = ::write(screen, bytes + sent, size - sent);
    if (count < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
        continue;
      }
      return sent > 0 ? static_cast<ssize_t>(sent) : -1;
    }
    sent += static_cast<std::size_t>(count);
  }
  return static_cast<ssize_t>(size);
}

File openScreen() {
  cookie_io_functions_t functions{};
  functions.write = writeToScreen;
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): handed straight to its owner
  return File(::fopencookie(nullptr, "w", functions));
}

// libedit's own messages (an unknown terminal type, say) would appear in the
// middle of the dialogue: the program has nothing to do with them. A stream
// without a write function drops what is written to it.
File openNowhere() {
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): handed straight to its owner
  return File(::fopencookie(nullptr, "w", cookie_io_functions_t{}));
}

}  // namespace

std::unique_ptr<LineEditor> LineEditor::start(Writer& screen) {
  if (::isatty(STDOUT_FILENO) == 0) {
    return nullptr;
  }
  auto state = std::make_unique<State>(screen);
  if (!state->editor) {
    return nullptr;
  }
  return std::make_unique<LineEditor>(std::move(state));
}

LineEditor::LineEditor(std::unique_ptr<State> state) : state_(std::move(state)) {}

LineEditor::~LineEditor() = default;

SourcedLine LineEditor::nextLine() { return state_->nextLine(); }

void LineEditor::ask(std::string_view question, std::size_t longest, bool remembered) {
  state_->ask(question, longest, remembered);
}

LineSource LineEditor::lines() {
  return [this] { return nextLine(); };
}

LineEditor::State::State(Writer& screen)
    : mode(STDIN_FILENO),
      screen(screen),
      screenStream(openScreen()),
      messages(openNowhere()),
      history(historyOf(question)) {
  if (history == nullptr || !screenStream || !messages) {
    return;
  }

  // libedit holds the line in wide characters, decoded from the typed bytes
  // (KeyDecoder) and encoded back (bytesOf) by the C library.
  characterSet = useTerminalCharacterSet();
  // libedit may set the terminal up as it starts; it is put back at once, and
  // changed only while a line is typed.
  editor.reset(el_init("quimbrel", stdin, stdout, messages.get()));
  mode.restore();
  if (!editor) {
    return;
  }
  EditLine* edit = editor.get();
  // Set once libedit has seen that standard output is a terminal.
  el_set(edit, EL_SETFP, 1, screenStream.get());
  el_set(edit, EL_EDITOR, "emacs");
  // No handlers of libedit's own: the stop signals stay the program's.
  el_set(edit, EL_SIGNAL, 0);
  el_set(edit, EL_CLIENTDATA, this);
  el_set(edit, EL_PROMPT, &State::prompt);
  el_wset(edit, EL_GETCFN, &State::readCharacter);
  el_wset(edit, EL_HIST, history_w, history);
  // Only the keys that KeySequences hands on reach libedit.
  for (const EditorKey& key : EDITOR_KEYS) {
    const std::wstring keys(key.keys);
    el_wset(edit, EL_BIND, keys.c_str(), key.function, static_cast<const wchar_t*>(nullptr));
  }
  setJobControlHook(&State::jobControl, this);
}

LineEditor::State& LineEditor::State::of(EditLine* editor) {
  void* data = nullptr;
  el_get(editor, EL_CLIENTDATA, &data);
  return *static_cast<State*>(data);
}

char* LineEditor::State::prompt(EditLine* editor) { return of(editor).promptText.data(); }

int LineEditor::State::readCharacter(EditLine* editor, wchar_t* character) {
  return of(editor).nextCharacter(character);
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity)
int LineEditor::State::nextCharacter(wchar_t* character) {
  for (;;) {
    if (drawAgain()) {
      *character = CTRL_R;
      return 1;
    }
    while (const std::optional<wchar_t> next = keys.next()) {
      sequences.take(*next);
    }
    if (const std::optional<Key> key = sequences.next()) {
      if (key->text && !fits(key->character)) {
        refuse();
        continue;
      }
      refused = false;
      *character = key->character;
      return 1;
    }
    const WaitResult waited = waitForTerminal(keyboard(), POLLIN);
    if (waited == WaitResult::terminalChanged) {
      continue;
    }
    if (waited == WaitResult::stopSignal || waited == WaitResult::cancelled) {
      lineCancelled = waited == WaitResult::cancelled;
      giveUpLine(lineCancelled);
      // libedit gives up the line and puts the terminal back; nextLine()
      // then reports the end of the input, or the cancel.
      errno = EINTR;
      return -1;
    }
    char byte = 0;
    const ssize_t count = ::read(keyboard(), &byte, 1);
    if (count == 0) {
      return 0;
    }
    if (count < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
        continue;
      }
      return -1;
    }
    if (!keys.take(byte)) {
      // libedit gives up the line and puts the terminal back; nextLine()
      // then reports the failure.
      outOfMemory = true;
      errno = ENOMEM;
      return -1;
    }
  }
}

void LineEditor::State::ask(std::string_view asked, std::size_t most, bool recalled) {
  question = asked;
  longest = most;
  remembered = recalled;
}

HistoryW* LineEditor::State::historyOf(const std::string& asked) {
  const auto found = histories.find(asked);
  if (found != histories.end()) {
    return found->second.get();
  }
  std::unique_ptr<HistoryW, HistoryEnd> begun(history_winit());
  if (!begun) {
    return nullptr;
  }
  HistEventW event{};
  history_w(begun.get(), &event, H_SETSIZE, HISTORY_SIZE);
  history_w(begun.get(), &event, H_SETUNIQUE, 1);
  return histories.emplace(asked, std::move(begun)).first->second.get();
}

SourcedLine LineEditor::State::nextLine() {
  EditLine* edit = editor.get();
  lineCancelled = false;
  outOfMemory = false;
  promptText = takeUnfinishedLine(screen);
  if (HistoryW* asked = historyOf(question); asked != nullptr && asked != history) {
    history = asked;
    el_wset(edit, EL_HIST, history_w, history);
  }
  takeTypedAhead();
  if (typedAhead.hasLine()) {
    return {typedLine(), InputState::ready};
  }
  if (typedAhead.ended()) {
    screen.write(promptText);
    screen.flush();
    return {};
  }
  int count = 0;
  editing = true;
  // libedit's own mode, set before it waits for a key even when keys are
  // already waiting, is the working mode.
  el_set(edit, EL_PREP_TERM, 1);
  mode.noteWorking();
  const wchar_t* typed = el_wgets(edit, &count);
  editing = false;
  continued = false;
  resized = false;
  static_cast<void>(std::fflush(screenStream.get()));
  mode.restore();
  if (outOfMemory) {
    return {{}, InputState::ended, ENOMEM};
  }
  if (typed == nullptr || count <= 0) {
    if (lineCancelled) {
      return {{}, InputState::cancelled};
    }
    // Ctrl-D on an empty line, which libedit shows as "^D": what the program
    // says next goes below it, as below a line given up to a stop signal
    // (which giveUpLine() has ended already).
    if (stopSignal() == 0 && inForeground(STDOUT_FILENO)) {
      moveBelowLine();
    }
    return {};
  }
  const std::wstring_view characters(typed, static_cast<std::size_t>(count));
  line = bytesOf(characters);
  std::wstring entry;
  for (const wchar_t character : characters) {
    if (character != L'\n' && character != L'\r') {
      entry += character;
    }
  }
  addToHistory(entry);
  return {line, InputState::ready};
}

void LineEditor::State::addToHistory(const std::wstring& entry) const {
  if (!entry.empty() && history != nullptr && remembered) {
    HistEventW event{};
    history_w(history, &event, H_ENTER, entry.c_str());
  }
}
