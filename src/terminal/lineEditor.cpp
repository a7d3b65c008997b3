#include "terminal/lineEditor.h"

// The adapter to libedit: the one unit that includes its header. What the
// editor does around libedit (the terminal's mode, the decoding of keys, the
// lines typed ahead, the redraw) is in units of its own.
#include <histedit.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cwctype>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "base/fileDescriptor.h"
#include "base/writer.h"
#include "signals/cancel.h"
#include "signals/jobControl.h"
#include "signals/stopSignals.h"
#include "signals/waits.h"
#include "terminal/keyDecoder.h"
#include "terminal/keySequences.h"
#include "terminal/promptLine.h"
#include "terminal/redraw.h"
#include "terminal/terminalDescriptor.h"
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

// What each control key does. Only the keys that the manual lists do
// something: every other one is bound to nothing (ed-ignore), so that no key
// reaches a function of libedit's that the manual does not name, such as its
// search of the history or its count. Some of these libedit leaves to the
// terminal's settings, or to a completion that the program has none of: Tab
// is typed as itself, as in the terminal's own line mode; Ctrl-W and Ctrl-U
// delete back to the start of the word and of the line. ESC, which begins the
// sequences below, is left as it is.
constexpr std::array<Binding, 31> CONTROL_KEYS = {{
    {"^@", "ed-ignore"},         {"^A", "ed-move-to-beg"},    {"^B", "ed-prev-char"},
    {"^C", "ed-ignore"},         {"^D", "em-delete-or-list"}, {"^E", "ed-move-to-end"},
    {"^F", "ed-next-char"},      {"^G", "ed-ignore"},         {"^H", "em-delete-prev-char"},
    {"^I", "ed-insert"},         {"^J", "ed-newline"},        {"^K", "ed-kill-line"},
    {"^L", "ed-clear-screen"},   {"^M", "ed-newline"},        {"^N", "ed-next-history"},
    {"^O", "ed-ignore"},         {"^P", "ed-prev-history"},   {"^Q", "ed-ignore"},
    {"^R", "ed-redisplay"},      {"^S", "ed-ignore"},         {"^T", "ed-transpose-chars"},
    {"^U", "vi-kill-line-prev"}, {"^V", "ed-quoted-insert"},  {"^W", "ed-delete-prev-word"},
    {"^X", "ed-ignore"},         {"^Y", "em-yank"},           {"^Z", "ed-ignore"},
    {"^\\", "ed-ignore"},        {"^]", "ed-ignore"},         {"^^", "ed-ignore"},
    {"^_", "ed-ignore"},
}};

// The characters after ESC that make one of the editor's keys: a word back
// and on, deleted after and before the cursor, its case changed, and the
// sequences of the function keys it uses. Every other ESC sequence of
// libedit's (its own command line on Esc x, a count on Esc and a digit, a
// search of the history, the mark) is removed; KeySequences drops those keys
// before libedit sees them, too.
constexpr std::string_view AFTER_ESCAPE = "bfdulc\b\177[O";

// The sequences that the common terminals send for Home, End and Delete, bound
// whatever the terminfo entry says, and the arrows and word keys, which
// libedit binds to what their names say.
constexpr std::array<Binding, 25> BINDINGS = {{
    {"\033b", "ed-prev-word"},          {"\033f", "em-next-word"},         {"\033d", "em-delete-next-word"},
    {"\033u", "em-upper-case"},         {"\033l", "em-lower-case"},        {"\033c", "em-capitol-case"},
    {"\033^H", "ed-delete-prev-word"},  {"\033^?", "ed-delete-prev-word"}, {"\033[A", "ed-prev-history"},
    {"\033[B", "ed-next-history"},      {"\033[C", "ed-next-char"},        {"\033[D", "ed-prev-char"},
    {"\033OA", "ed-prev-history"},      {"\033OB", "ed-next-history"},     {"\033OC", "ed-next-char"},
    {"\033OD", "ed-prev-char"},         {"\033[H", "ed-move-to-beg"},      {"\033OH", "ed-move-to-beg"},
    {"\033[1~", "ed-move-to-beg"},      {"\033[7~", "ed-move-to-beg"},     {"\033[F", "ed-move-to-end"},
    {"\033OF", "ed-move-to-end"},       {"\033[4~", "ed-move-to-end"},     {"\033[8~", "ed-move-to-end"},
    {"\033[3~", "ed-delete-next-char"},
}};

void bind(EditLine* edit, const char* keys, const char* function) {
  el_set(edit, EL_BIND, keys, function, static_cast<const char*>(nullptr));
}

// Binds the keys that the manual lists, and nothing else.
void bindKeys(EditLine* edit) {
  for (const Binding& binding : CONTROL_KEYS) {
    bind(edit, binding.keys, binding.function);
  }
  // Digits are typed as themselves, never a count (ed-digit).
  for (char digit = '0'; digit <= '9'; ++digit) {
    const std::array<char, 2> key = {digit, '\0'};
    bind(edit, key.data(), "ed-insert");
  }
  // Characters beyond ASCII that are no printable ones (C1 controls) reach
  // libedit only as stand-ins (KeyDecoder); bound to nothing all the same.
  for (wchar_t wide = 0x80; wide <= 0xFF; ++wide) {
    if (std::iswprint(static_cast<wint_t>(wide)) == 0) {
      const std::array<wchar_t, 2> key = {wide, L'\0'};
      el_wset(edit, EL_BIND, key.data(), L"ed-ignore", static_cast<const wchar_t*>(nullptr));
    }
  }
  for (int after = 1; after < 0x80; ++after) {
    if (AFTER_ESCAPE.find(static_cast<char>(after)) != std::string_view::npos) {
      continue;
    }
    // In libedit's notation, where "^" and "\\" escape the next character.
    std::string key = "\033";
    if (after == '^' || after == '\\') {
      key += '\\';
    }
    key += static_cast<char>(after);
    el_set(edit, EL_BIND, "-r", key.c_str(), static_cast<const char*>(nullptr));
  }
  for (const Binding& binding : BINDINGS) {
    bind(edit, binding.keys, binding.function);
  }
}

constexpr int HISTORY_SIZE = 100;

// What a text the editor holds takes once handed on, in bytes.
std::size_t bytesIn(std::wstring_view characters) { return bytesOf(characters).size(); }

struct FileClose {
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the stream's one owner closes it
  void operator()(FILE* file) const { static_cast<void>(std::fclose(file)); }
};
using File = std::unique_ptr<FILE, FileClose>;

// The terminal on standard output, opened again so as not to wait in a write
// (openTerminalWithoutWaiting); standard output itself where that cannot be.
int screenOf(const FileDescriptor& output) { return output.valid() ? output.get() : STDOUT_FILENO; }

// libedit draws the line through a stream of its own, on 'cookie', the screen's
// FileDescriptor. Its writes wait as the rest of the program's output does
// (ScreenWait), only with the stop signals unblocked: on a terminal held
// with Ctrl-S, a stop signal still takes effect, and the write fails.
ssize_t writeToScreen(void* cookie, const char* bytes, std::size_t size) {
  const int screen = screenOf(*static_cast<const FileDescriptor*>(cookie));
  std::size_t sent = 0;
  while (sent < size) {
    if (!waitWithSignalsUnblocked(screen, POLLOUT)) {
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

File openScreen(FileDescriptor& output) {
  cookie_io_functions_t functions{};
  functions.write = writeToScreen;
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): handed straight to its owner
  return File(::fopencookie(&output, "w", functions));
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
  void ask(std::string_view asked, std::size_t most);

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
  // The history of the question asked, begun at its first line.
  HistoryW* historyOf(const std::string& asked);
  // Whether the line, with 'character' put in at the cursor, holds no more
  // than the question takes.
  bool fits(wchar_t character) const;
  // Cuts the line to what the question takes, from the cursor back, should a
  // command have made it longer (Ctrl-Y, a change of case).
  void keepToLongest();
  // 'answer', typed ahead, cut to what the question takes, whole characters.
  std::string keptOf(const std::string& answer) const;
  // The terminal's bell, once for keys refused one after the other.
  void refuse();
  // Moves the cursor to a new line below the line being typed.
  void moveBelowLine() const;
  // Readies the screen and the terminal for a line given up to a stop signal.
  void giveUpLine() const;
  // Draws the prompt and the line again after a stop or a new window size.
  void drawAgain();
  // Draws the prompt and the line again, from the screen's cursor at 'column'
  // (cursorColumn()) of the line as drawn last.
  void drawFrom(int column) const;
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
  // Whether the last key was refused, the bell rung for it.
  bool refused = false;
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
  FileDescriptor output;
  int display() const { return screenOf(output); }
  // Before the editor, which uses them.
  File screenStream;
  File messages;
  // Each question's own history, and the one in use.
  std::map<std::string, std::unique_ptr<HistoryW, HistoryEnd>, std::less<>> histories;
  HistoryW* history = nullptr;
  std::unique_ptr<EditLine, EditLineEnd> editor;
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

std::optional<std::string_view> LineEditor::nextLine() { return state_->nextLine(); }

void LineEditor::ask(std::string_view question, std::size_t longest) { state_->ask(question, longest); }

LineSource LineEditor::lines() {
  return [this] {
    std::optional<std::string_view> line = nextLine();
    if (!line) {
      leaveIfCancelled();
    }
    return line;
  };
}

LineEditor::State::State(Writer& screen)
    : mode(STDIN_FILENO),
      screen(screen),
      input(openTerminalWithoutWaiting(STDIN_FILENO)),
      output(openTerminalWithoutWaiting(STDOUT_FILENO, O_WRONLY)),
      screenStream(openScreen(output)),
      messages(openNowhere()),
      history(historyOf(question)) {
  if (history == nullptr || !screenStream || !messages) {
    return;
  }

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
  el_wset(edit, EL_HIST, history_w, history);
  bindKeys(edit);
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
    keepToLongest();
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
    if (waited == WaitResult::stopSignal) {
      giveUpLine();
      // libedit gives up the line and puts the terminal back; nextLine()
      // then reports the end of the input, or lines() the cancel.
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
  if (!inForeground(STDIN_FILENO) && !cancelPending()) {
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
  ::moveBelowLine(display(), cursor, cursor + shownWidth(fromCursor()), width);
}

void LineEditor::State::drawAgain() {
  const int column = redraw.lineMoved() ? cursorColumn() : 0;
  el_resize(editor.get());
  redraw.clear();
  drawFrom(column);
}

void LineEditor::State::drawFrom(int column) const {
  EditLine* edit = editor.get();
  const std::string start = toLineStart(column, columns(), capability(edit, "up"), capability(edit, "cd"));
  static_cast<void>(std::fputs(start.c_str(), screenStream.get()));
  // libedit draws the whole line, from the prompt on, where the cursor is.
  el_set(edit, EL_REFRESH);
}

void LineEditor::State::ask(std::string_view asked, std::size_t most) {
  question = asked;
  longest = most;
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

bool LineEditor::State::fits(wchar_t character) const {
  if (longest == SIZE_MAX) {
    return true;
  }
  const std::wstring_view added(&character, 1);
  return bytesIn(beforeCursor()) + bytesIn(added) + bytesIn(fromCursor()) <= longest;
}

void LineEditor::State::keepToLongest() {
  if (longest == SIZE_MAX || !editing) {
    return;
  }
  EditLine* edit = editor.get();
  const int column = cursorColumn();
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
    drawFrom(column);
  }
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

void LineEditor::State::refuse() {
  if (!refused) {
    static_cast<void>(std::fputs("\a", screenStream.get()));
    static_cast<void>(std::fflush(screenStream.get()));
  }
  refused = true;
}

std::optional<std::string_view> LineEditor::State::nextLine() {
  EditLine* edit = editor.get();
  promptText = takeUnfinishedLine(screen);
  if (HistoryW* asked = historyOf(question); asked != nullptr && asked != history) {
    history = asked;
    el_wset(edit, EL_HIST, history_w, history);
  }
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
    // Ctrl-D on an empty line, which libedit shows as "^D": what the program
    // says next goes below it, as below a line given up to a stop signal
    // (which giveUpLine() has ended already).
    if (stopSignal() == 0 && !cancelPending() && inForeground(STDOUT_FILENO)) {
      moveBelowLine();
    }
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
  if (!entry.empty() && history != nullptr) {
    HistEventW event{};
    history_w(history, &event, H_ENTER, entry.c_str());
  }
}

std::string_view LineEditor::State::typedLine() {
  const std::string answer = keptOf(typedAhead.nextLine());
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
  if (typedAhead.ended() || keysWaiting() || !inLineMode(STDIN_FILENO)) {
    return;
  }
  for (const char byte : typedAhead.take([this] { return readWaiting(keyboard()); })) {
    keys.take(byte);
  }
}
