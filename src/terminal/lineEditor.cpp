#include "terminal/lineEditor.h"

// The adapter to libedit: the one unit that includes its header. What the
// editor does around libedit (the terminal's mode, the decoding of keys, the
// lines typed ahead, the redraw) is in units of its own.
#include <histedit.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "base/fileDescriptor.h"
#include "base/stopSignals.h"
#include "base/writer.h"
#include "terminal/keyDecoder.h"
#include "terminal/redraw.h"
#include "terminal/terminalMode.h"
#include "terminal/typedAhead.h"

const bool LineEditor::LINE_EDITING_BUILT = true;

namespace {

struct EditLineEnd {
  void operator()(EditLine* editor) const { el_end(editor); }
};
struct HistoryEnd {
  void operator()(HistoryW* history) const { history_wend(history); }
};

struct Binding {
  const char* keys;
  const char* function;
};

// Keys whose binding libedit leaves to the terminal's settings or its terminfo
// entry, or to a completion that the program has none of, bound here whatever
// those say: Tab is typed as itself, as in the terminal's own line mode;
// Ctrl-W and Ctrl-U delete back to the start of the word and of the line; and
// the sequences that the common terminals send for Home, End and Delete do
// what their names say.
constexpr std::array<Binding, 12> BINDINGS = {{
    {"^I", "ed-insert"},
    {"^W", "ed-delete-prev-word"},
    {"^U", "vi-kill-line-prev"},
    {"\033[H", "ed-move-to-beg"},
    {"\033OH", "ed-move-to-beg"},
    {"\033[1~", "ed-move-to-beg"},
    {"\033[7~", "ed-move-to-beg"},
    {"\033[F", "ed-move-to-end"},
    {"\033OF", "ed-move-to-end"},
    {"\033[4~", "ed-move-to-end"},
    {"\033[8~", "ed-move-to-end"},
    {"\033[3~", "ed-delete-next-char"},
}};

constexpr int HISTORY_SIZE = 100;

struct FileClose {
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the stream's one owner closes it
  void operator()(FILE* file) const { static_cast<void>(std::fclose(file)); }
};
using File = std::unique_ptr<FILE, FileClose>;

// libedit draws the line through a stream of its own. Its writes wait as the
// rest of the program's output does (Writer::stopOnSignals): on a terminal
// held with Ctrl-S, a stop signal still takes effect, and the write fails.
ssize_t writeToScreen(void* /*cookie*/, const char* bytes, std::size_t size) {
  std::size_t sent = 0;
  while (sent < size) {
    if (!waitLettingSignalsIn(STDOUT_FILENO, POLLOUT)) {
      errno = EINTR;
      return -1;
    }
    const ssize_t count = ::write(STDOUT_FILENO, bytes + sent, size - sent);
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
// middle of the dialogue: the program has nothing to do with them.
ssize_t dropMessage(void* /*cookie*/, const char* /*bytes*/, std::size_t size) {
  return static_cast<ssize_t>(size);
}

File openNowhere() {
  cookie_io_functions_t functions{};
  functions.write = dropMessage;
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): handed straight to its owner
  return File(::fopencookie(nullptr, "w", functions));
}

}  // namespace

struct LineEditor::State final : JobControlHooks {
  explicit State(Writer& screen);
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  State(State&&) = delete;
  State& operator=(State&&) = delete;
  ~State() override { setJobControlHooks(nullptr); }

  std::optional<std::string_view> nextLine();

  void beforeStop() noexcept override;
  void afterContinue() noexcept override;
  void afterContinueToEnd() noexcept override;
  void afterResize() noexcept override;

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
  // Moves the cursor to a new line below the line being typed.
  void moveBelowLine() const;
  // Readies the screen and the terminal for a line given up to a stop signal.
  void giveUpLine() const;
  // Draws the prompt and the line again after a stop or a new window size.
  void drawAgain();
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
  TypedAhead typedAhead;
  // Whether libedit has the terminal, in its own mode (the working mode).
  bool editing = false;
  Redraw redraw;
  // What a callback threw, to be thrown on once libedit has ended the line:
  // no exception may cross libedit's C frames.
  std::exception_ptr failure;
  // The terminal on standard input, opened again so as not to wait in a read
  // (openTerminalWithoutWaiting); standard input itself where that cannot be.
  FileDescriptor input;
  int keyboard() const { return input.valid() ? input.get() : STDIN_FILENO; }
  // Before the editor, which uses them.
  File screenStream;
  File messages;
  std::unique_ptr<HistoryW, HistoryEnd> history;
  std::unique_ptr<EditLine, EditLineEnd> editor;
};

std::unique_ptr<LineEditor> LineEditor::start(Writer& screen) {
  if (::isatty(STDOUT_FILENO) == 0) {
    return nullptr;
  }
  auto state = std::make_unique<State>(screen);
  if (!state->editor || !state->history) {
    return nullptr;
  }
  return std::make_unique<LineEditor>(std::move(state));
}

LineEditor::LineEditor(std::unique_ptr<State> state) : state_(std::move(state)) {}

LineEditor::~LineEditor() = default;

std::optional<std::string_view> LineEditor::nextLine() { return state_->nextLine(); }

LineEditor::State::State(Writer& screen)
    : mode(STDIN_FILENO),
      screen(screen),
      input(openTerminalWithoutWaiting(STDIN_FILENO)),
      screenStream(openScreen()),
      messages(openNowhere()),
      history(history_winit()) {
  if (!history || !screenStream || !messages) {
    return;
  }
  HistEventW event{};
  history_w(history.get(), &event, H_SETSIZE, HISTORY_SIZE);
  history_w(history.get(), &event, H_SETUNIQUE, 1);

  // libedit holds the line in wide characters, decoded from the typed bytes
  // (KeyDecoder) and encoded back (bytesOf) by the C library.
  useTerminalCharacterSet();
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
  el_wset(edit, EL_HIST, history_w, history.get());
  for (const Binding& binding : BINDINGS) {
    el_set(edit, EL_BIND, binding.keys, binding.function, static_cast<const char*>(nullptr));
  }
  setJobControlHooks(this);
}

LineEditor::State& LineEditor::State::of(EditLine* editor) {
  void* data = nullptr;
  el_get(editor, EL_CLIENTDATA, &data);
  return *static_cast<State*>(data);
}

char* LineEditor::State::prompt(EditLine* editor) { return of(editor).promptText.data(); }

int LineEditor::State::readCharacter(EditLine* editor, wchar_t* character) {
  State& self = of(editor);
  try {
    return self.nextCharacter(character);
  } catch (...) {
    // libedit gives up the line and puts the terminal back; nextLine() then
    // throws it on.
    self.failure = std::current_exception();
    return -1;
  }
}

int LineEditor::State::nextCharacter(wchar_t* character) {
  if (!mode.knowsWorking()) {
    // libedit has set its mode before it asks for the first key.
    mode.noteWorking();
  }
  for (;;) {
    if (redraw.pending()) {
      drawAgain();
    }
    if (const std::optional<wchar_t> next = keys.next()) {
      *character = *next;
      return 1;
    }
    const WaitResult waited = waitForTerminal(keyboard(), POLLIN);
    if (waited == WaitResult::terminalChanged) {
      continue;
    }
    if (waited == WaitResult::stopSignal) {
      giveUpLine();
      // libedit gives up the line and puts the terminal back; nextLine()
      // then reports the end of the input.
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
    keys.take(byte);
  }
}

void LineEditor::State::giveUpLine() const {
  // Output held with Ctrl-S would hold the terminal's settings, which wait
  // for it, and with them the end of the program.
  releaseHeldOutput(STDIN_FILENO);
  // What the program says next goes below the line given up.
  if (inForeground(STDOUT_FILENO)) {
    moveBelowLine();
  }
  if (!inForeground(STDIN_FILENO)) {
    // libedit would put its settings back as it gives up the line, and be
    // stopped for it; the program ends on the signal, and edits no more
    // lines.
    el_set(editor.get(), EL_EDITMODE, 0);
  }
}

void LineEditor::State::beforeStop() noexcept {
  if (!editing) {
    return;
  }
  mode.noteWorking();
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
  redraw.afterContinue();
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
    redraw.afterResize();
  }
}

namespace {

const char* capability(EditLine* editor, const char* name) {
  const char* value = nullptr;
  if (el_get(editor, EL_GETTC, name, &value) != 0 || value == nullptr) {
    return "";
  }
  return value;
}

}  // namespace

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
  ::moveBelowLine(cursor, cursor + shownWidth(fromCursor()), width);
}

void LineEditor::State::drawAgain() {
  EditLine* edit = editor.get();
  const int column = redraw.lineMoved() ? cursorColumn() : 0;
  el_resize(edit);
  const std::string start = toLineStart(column, columns(), capability(edit, "up"), capability(edit, "cd"));
  static_cast<void>(std::fputs(start.c_str(), screenStream.get()));
  redraw.clear();
  el_set(edit, EL_REFRESH);
}

std::optional<std::string_view> LineEditor::State::nextLine() {
  EditLine* edit = editor.get();
  promptText = screen.takeUnfinishedLine();
  takeTypedAhead();
  if (typedAhead.hasLine()) {
    return typedLine();
  }
  if (typedAhead.ended()) {
    screen.write(promptText);
    screen.flush();
    return std::nullopt;
  }
  // The terminal may have changed size since the last line.
  el_resize(edit);
  int count = 0;
  editing = true;
  mode.forgetWorking();
  const wchar_t* typed = el_wgets(edit, &count);
  editing = false;
  redraw.clear();
  static_cast<void>(std::fflush(screenStream.get()));
  mode.restore();
  if (failure) {
    std::rethrow_exception(std::exchange(failure, nullptr));
  }
  if (typed == nullptr || count <= 0) {
    return std::nullopt;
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
  return std::string_view(line);
}

void LineEditor::State::addToHistory(const std::wstring& entry) const {
  if (!entry.empty()) {
    HistEventW event{};
    history_w(history.get(), &event, H_ENTER, entry.c_str());
  }
}

std::string_view LineEditor::State::typedLine() {
  const std::string answer = typedAhead.nextLine();
  line = answer + "\n";
  // Shown after its prompt, as the editor would have shown it; the terminal
  // echoed it where it was typed.
  screen.write(promptText);
  screen.write(line);
  screen.flush();
  addToHistory(charactersOf(answer));
  return std::string_view(line);
}

void LineEditor::State::takeTypedAhead() {
  // Keys already taken for the editor come before anything still held.
  if (typedAhead.ended() || !keys.empty() || !inLineMode(STDIN_FILENO)) {
    return;
  }
  for (const char byte : typedAhead.take([this] { return readWaiting(keyboard()); })) {
    keys.take(byte);
  }
}
