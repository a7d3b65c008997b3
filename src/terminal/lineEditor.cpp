#include "terminal/lineEditor.h"

// The adapter to libedit. The terminal is in libedit's mode only while a line
// is being typed; before and after, while the program is stopped (Ctrl-Z),
// and when the editor goes, it is as the editor found it. Each key is waited
// for with waitForTerminal (signals/waits.h), which takes the stop signals
// and the cancel; after a stop and a new window size, the line is drawn
// again: the editor is the job control hook while it lives.
#include <histedit.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "base/writer.h"
#include "signals/jobControl.h"
#include "signals/stopSignals.h"
#include "signals/waits.h"
#include "terminal/keys.h"
#include "terminal/safeDisplay.h"
#include "terminal/terminalDescriptor.h"
#include "terminal/terminalMode.h"
#include "terminal/typedAhead.h"

const bool LineEditor::LINE_EDITING_BUILT = true;

namespace {

constexpr int HISTORY_SIZE = 100;
// Bound to ed-redisplay (EDITOR_KEYS): libedit draws the line again from its
// first row, as it knows it.
constexpr wchar_t CTRL_R = 0x12;

using File = std::unique_ptr<FILE, decltype(&std::fclose)>;
using OwnedHistory = std::unique_ptr<HistoryW, decltype(&history_wend)>;

int keyboard() { return withoutWaiting(STDIN_FILENO); }
int display() { return withoutWaiting(STDOUT_FILENO); }

// libedit draws the line through a stream of its own. Its writes wait as the
// rest of the program's output does (waitForScreen), only with the stop
// signals unblocked: on a terminal held with Ctrl-S, a stop signal still
// takes effect, and the write fails.
ssize_t writeToScreen(void* /*cookie*/, const char* bytes, std::size_t size) {
  std::size_t sent = 0;
  while (sent < size) {
    if (waitForScreen(display(), nullptr) != InputState::ready) {
      errno = EINTR;
      return -1;
    }
    const ssize_t count = ::write(display(), bytes + sent, size - sent);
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

// Without a write function, the stream drops what is written to it: where
// libedit's own messages (an unknown terminal type, say) go, as they would
// appear in the middle of the dialogue.
File openStream(bool toScreen) {
  cookie_io_functions_t functions{};
  functions.write = toScreen ? writeToScreen : nullptr;
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): handed straight to its owner
  return File(::fopencookie(nullptr, "w", functions), std::fclose);
}

}  // namespace

std::string takeUnfinishedLine(Writer& screen) {
  const std::string_view buffered = screen.buffered();
  const std::size_t lineEnd = buffered.rfind('\n');
  const std::size_t start = lineEnd == std::string_view::npos ? 0 : lineEnd + 1;
  std::string line(buffered.substr(start));
  screen.takeBack(line.size());
  if (lineEnd == std::string_view::npos && !screen.atLineStart()) {
    // The line began in bytes already handed on: it cannot be shown whole.
    screen.write(line);
    screen.flush();
    return {};
  }
  screen.flush();
  return line;
}

struct LineEditor::State final {
  // First, so that it is put back last, after libedit has ended.
  TerminalMode mode{STDIN_FILENO};
  Writer& screen;
  std::string promptText;
  std::string line;
  Keys keys;
  std::string question;
  std::size_t longest = SIZE_MAX;
  bool remembered = true;
  bool refused = false;
  TypedAhead typedAhead;
  bool lineCancelled = false;
  bool outOfMemory = false;
  bool editing = false;
  // Noted by the hooks of job control, from within a wait, for the line to be
  // drawn again at the next key: after a stop, it is drawn anew where the
  // cursor is, the shell having written on the screen; after a new window
  // size only, libedit draws it again from its first row.
  bool continued = false;
  bool resized = false;
  // Before the editor, which uses them.
  File screenStream = openStream(true);
  File messages = openStream(false);
  std::map<std::string, OwnedHistory, std::less<>> histories;
  HistoryW* history = historyOf(question);
  std::unique_ptr<EditLine, decltype(&el_end)> editor{nullptr, el_end};

  explicit State(Writer& out) : screen(out) {
    if (history == nullptr || !screenStream || !messages) {
      return;
    }
    // libedit's wide characters are decoded (Keys) in the terminal's set.
    static_cast<void>(useTerminalCharacterSet());
    // libedit may set the terminal up as it starts; it is put back at once,
    // and changed only while a line is typed.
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
    el_set(
        edit, EL_PROMPT, +[](EditLine* e) { return of(e).promptText.data(); });
    el_wset(
        edit, EL_GETCFN, +[](EditLine* e, wchar_t* c) { return of(e).nextCharacter(c); });
    el_wset(edit, EL_HIST, history_w, history);
    for (const EditorKey& key : EDITOR_KEYS) {
      const std::wstring bound(key.keys);
      el_wset(edit, EL_BIND, bound.c_str(), key.function, static_cast<const wchar_t*>(nullptr));
    }
    setJobControlHook(&State::jobControl, this);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  State(State&&) = delete;
  State& operator=(State&&) = delete;
  ~State() { setJobControlHook(nullptr, nullptr); }

  static State& of(EditLine* editor) {
    void* data = nullptr;
    el_get(editor, EL_CLIENTDATA, &data);
    return *static_cast<State*>(data);
  }

  // NOLINTNEXTLINE(readability-function-cognitive-complexity)
  int nextCharacter(wchar_t* character) {
    for (;;) {
      if (drawAgain()) {
        *character = CTRL_R;
        return 1;
      }
      if (const std::optional<Key> key = keys.next()) {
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
      // On -1, libedit gives up the line and puts the terminal back;
      // nextLine() then reports why.
      if (waited == WaitResult::stopSignal || waited == WaitResult::cancelled) {
        lineCancelled = waited == WaitResult::cancelled;
        giveUpLine();
        errno = EINTR;
        return -1;
      }
      char byte = 0;
      const ssize_t count = ::read(keyboard(), &byte, 1);
      if (count == 0) {
        return 0;
      }
      if (count < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        return -1;
      }
      if (count > 0 && !keys.take(byte)) {
        outOfMemory = true;
        errno = ENOMEM;
        return -1;
      }
    }
  }

  HistoryW* historyOf(const std::string& asked) {
    const auto found = histories.find(asked);
    if (found != histories.end()) {
      return found->second.get();
    }
    OwnedHistory begun(history_winit(), history_wend);
    if (!begun) {
      return nullptr;
    }
    HistEventW event{};
    history_w(begun.get(), &event, H_SETSIZE, HISTORY_SIZE);
    history_w(begun.get(), &event, H_SETUNIQUE, 1);
    return histories.emplace(asked, std::move(begun)).first->second.get();
  }

  void addToHistory(const std::wstring& entry) const {
    if (!entry.empty() && history != nullptr && remembered) {
      HistEventW event{};
      history_w(history, &event, H_ENTER, entry.c_str());
    }
  }

  SourcedLine nextLine() {
    EditLine* edit = editor.get();
    lineCancelled = false;
    outOfMemory = false;
    promptText = takeUnfinishedLine(screen);
    if (HistoryW* asked = historyOf(question); asked != nullptr && asked != history) {
      history = asked;
      el_wset(edit, EL_HIST, history_w, history);
    }
    if (const std::optional<std::string_view> typed = typedLine()) {
      return {*typed, InputState::ready};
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
      // Ctrl-D on an empty line, which libedit shows as "^D": what the
      // program says next goes below it, as below a line given up to a stop
      // signal (which giveUpLine() has ended already).
      if (stopSignal() == 0 && inForeground(STDOUT_FILENO)) {
        moveBelowLine();
      }
      return {};
    }
    const std::wstring_view characters(typed, static_cast<std::size_t>(count));
    line = bytesOf(characters);
    std::wstring entry(characters);
    entry.erase(
        std::remove_if(entry.begin(), entry.end(), [](wchar_t c) { return c == L'\n' || c == L'\r'; }),
        entry.end());
    addToHistory(entry);
    return {line, InputState::ready};
  }

  // Takes what was typed in the terminal's own line mode, before the editor
  // reads, and shows a line finished then after its prompt made visible: an
  // escape sequence pasted into it would act on the terminal.
  std::optional<std::string_view> typedLine() {
    typedAhead.forgetCancelled();
    // Keys already taken for the editor come before anything still held.
    if (!typedAhead.ended() && keys.empty() && inLineMode(STDIN_FILENO)) {
      for (const char byte : typedAhead.take([] { return readWaiting(keyboard()); })) {
        keys.take(byte);
      }
    }
    if (!typedAhead.hasLine()) {
      return std::nullopt;
    }
    const std::string answer = typedAhead.nextLine(longest);
    line = answer + "\n";
    screen.write(promptText);
    static_cast<void>(writeVisibleLines(screen, answer, useTerminalCharacterSet()));
    screen.put('\n');
    screen.flush();
    addToHistory(charactersOf(answer));
    return line;
  }

  std::wstring_view beforeCursor() const {
    const LineInfoW* info = el_wline(editor.get());
    return {info->buffer, static_cast<std::size_t>(info->cursor - info->buffer)};
  }

  std::wstring_view fromCursor() const {
    const LineInfoW* info = el_wline(editor.get());
    return {info->cursor, static_cast<std::size_t>(info->lastchar - info->cursor)};
  }

  bool fits(wchar_t character) const {
    return longest == SIZE_MAX || lineBytes() + bytesOf(std::wstring_view(&character, 1)).size() <= longest;
  }

  std::size_t lineBytes() const { return bytesOf(beforeCursor()).size() + bytesOf(fromCursor()).size(); }

  // Cuts the line to what the question takes, from the cursor back, should a
  // command have made it longer (Ctrl-Y, a change of case); returns whether
  // it did.
  bool keepToLongest() {
    if (longest == SIZE_MAX || !editing) {
      return false;
    }
    bool cut = false;
    while (lineBytes() > longest) {
      if (beforeCursor().empty()) {
        el_cursor(editor.get(), static_cast<int>(fromCursor().size()));
      }
      el_wdeletestr(editor.get(), 1);
      cut = true;
    }
    if (cut) {
      refuse();
    }
    return cut;
  }

  // The terminal's bell, once for keys refused one after the other.
  void refuse() {
    if (!refused) {
      static_cast<void>(std::fputs("\a", screenStream.get()));
      static_cast<void>(std::fflush(screenStream.get()));
    }
    refused = true;
  }

  // Moves the cursor to the start of a line below the line being typed,
  // written directly, as libedit may be in the middle of its own output, and
  // only as far as the terminal takes at once: a stop must not wait.
  void moveBelowLine() const {
    int columns = 0;
    if (el_get(editor.get(), EL_GETTC, "co", &columns) != 0 || columns <= 0) {
      columns = 80;
    }
    const int cursor = cursorColumn(promptText, beforeCursor());
    const int end = cursor + shownWidth(fromCursor());
    for (int rows = end / columns - cursor / columns; rows >= 0; --rows) {
      pollfd ready{display(), POLLOUT, 0};
      if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) {
        break;
      }
      const std::string_view down = rows > 0 ? "\n" : "\r\n";
      static_cast<void>(::write(display(), down.data(), down.size()));
    }
  }

  void giveUpLine() const {
    // Output held with Ctrl-S would hold the terminal's settings, which wait
    // for it, and with them the end of the program.
    releaseHeldOutput(STDIN_FILENO);
    if (inForeground(STDOUT_FILENO)) {
      moveBelowLine();
    }
    if (!inForeground(STDIN_FILENO) && !lineCancelled) {
      // libedit would put its settings back as it gives up the line, and be
      // stopped for it; the program ends on the signal, and edits no more
      // lines.
      el_set(editor.get(), EL_EDITMODE, 0);
    }
  }

  // Draws the line again where a stop left the cursor; returns whether
  // libedit is to draw it again from its first row, after a new window size
  // or a cut (keepToLongest).
  bool drawAgain() {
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
      // What the old width left below the cursor goes; libedit draws the
      // rows above it again.
      const char* clearDown = nullptr;
      if (el_get(edit, EL_GETTC, "cd", &clearDown) == 0 && clearDown != nullptr) {
        static_cast<void>(std::fputs("\r", screenStream.get()));
        static_cast<void>(std::fputs(clearDown, screenStream.get()));
      }
    }
    const bool again = keepToLongest() || resized;
    resized = false;
    return again;
  }

  static void jobControl(void* context, JobControlEvent event) noexcept {
    State& self = *static_cast<State*>(context);
    const bool foreground = inForeground(STDIN_FILENO);
    switch (event) {
      case JobControlEvent::beforeStop:
        // The shell's words go below the line, which stays on the screen as
        // typed: not every shell starts them on a line of their own.
        if (self.editing) {
          self.moveBelowLine();
          self.mode.restore();
        }
        break;
      case JobControlEvent::afterContinue:
      case JobControlEvent::afterContinueToEnd:
        // Continued in the background (bg), the program takes no settings,
        // the shell's raw mode among them, for its own: the editor's mode is
        // set when the shell continues it again (fg). Otherwise the settings
        // the shell handed over are put back after each line, and at the end.
        if (foreground && self.editing && event == JobControlEvent::afterContinue) {
          self.mode.resumeWorking();
          self.continued = true;
        } else if (foreground) {
          self.mode.noteFoundAgain();
        }
        break;
      case JobControlEvent::afterResize:
        self.resized = self.resized || self.editing;
        break;
    }
  }
};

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

void LineEditor::ask(std::string_view question, std::size_t longest, bool remembered) {
  state_->question = question;
  state_->longest = longest;
  state_->remembered = remembered;
}

LineSource LineEditor::lines() {
  return [this] { return state_->nextLine(); };
}
