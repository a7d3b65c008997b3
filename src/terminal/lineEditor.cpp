#include "terminal/lineEditor.h"

#include <histedit.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <deque>
#include <exception>
#include <iterator>
#include <string>
#include <utility>

#include "base/fileDescriptor.h"
#include "base/stopSignals.h"
#include "base/writer.h"

const bool LineEditor::LINE_EDITING_BUILT = true;

namespace {

// The settings of a terminal as they were found, put back when the object goes
// (and on request).
class TerminalSettings {
 public:
  explicit TerminalSettings(int fd) : fd_(fd), known_(::tcgetattr(fd, &found_) == 0) {}
  TerminalSettings(const TerminalSettings&) = delete;
  TerminalSettings& operator=(const TerminalSettings&) = delete;
  TerminalSettings(TerminalSettings&&) = delete;
  TerminalSettings& operator=(TerminalSettings&&) = delete;
  ~TerminalSettings() { restore(); }

  void restore() const {
    // In the background, the terminal is the shell's, in the settings it
    // set itself.
    if (known_ && inForeground(fd_)) {
      // A terminal that has gone away refuses; there is nothing left to
      // restore.
      static_cast<void>(::tcsetattr(fd_, TCSADRAIN, &found_));
    }
  }

  // Takes the terminal's settings now as those found: after a stop, the shell
  // that continues the program hands the terminal over anew.
  void takeCurrent() { known_ = ::tcgetattr(fd_, &found_) == 0; }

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

// libedit holds the line in wide characters, decoded from the typed bytes (in
// readCharacter) and encoded back (in nextLine) by the C library under
// LC_CTYPE. The "C" locale, in force until a program sets one, knows nothing
// beyond ASCII: a typed "é" would be dropped and could not be shown. So the
// user's character set is taken, and UTF-8, the encoding of nearly every
// terminal, when the user has set up none but ASCII. Nothing else in the
// program depends on LC_CTYPE: it takes texts as bytes.
// A typed byte that is no character of the terminal's set travels through
// libedit as a wide character of its own, from the low surrogates, which no
// character set encodes.
constexpr wchar_t RAW_BYTES = 0xDC00;

wchar_t rawByte(char byte) { return RAW_BYTES + static_cast<unsigned char>(byte); }

std::optional<char> rawByteOf(wchar_t wide) {
  if (wide >= RAW_BYTES && wide <= RAW_BYTES + 0xFF) {
    return static_cast<char>(wide - RAW_BYTES);
  }
  return std::nullopt;
}

void chooseCharacterSet() {
  if (std::setlocale(LC_CTYPE, "") == nullptr || std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0) {
    static_cast<void>(std::setlocale(LC_CTYPE, "C.UTF-8"));
  }
}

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

struct LineEditor::State final : TerminalUser {
  explicit State(Writer& screen);
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  State(State&&) = delete;
  State& operator=(State&&) = delete;
  ~State() override { setTerminalUser(nullptr); }

  std::optional<std::string_view> nextLine();

  void beforeStop() noexcept override;
  void afterContinue() noexcept override;
  void afterResize() noexcept override;

  static char* prompt(EditLine* editor);
  static int readCharacter(EditLine* editor, wchar_t* character);
  int nextCharacter(wchar_t* character);
  static State& of(EditLine* editor);
  // Takes what was typed before the editor reads, while the terminal is still
  // in its own line mode: the lines finished (typedLines), the end of the
  // input (Ctrl-D on an empty line), and the start of a line as keys.
  void takeTypedAhead();
  // Hands on a line that the terminal's line mode has already edited.
  std::string_view typedLine();
  void addToHistory(const std::wstring& entry) const;
  // Moves the cursor to a new line below the line being typed.
  void moveBelowLine();
  // Readies the screen and the terminal for a line given up to a stop signal.
  void giveUpLine();
  // Draws the prompt and the line again after a stop or a new window size.
  void drawAgain();
  // Where the cursor is in the line, the prompt's columns included.
  int cursorColumn();
  // Takes one typed byte into decoded: the character it completes, if any;
  // bytes that make no character of the terminal's set, as themselves.
  void decode(char byte);

  // First, so that it is put back last, after libedit has ended.
  TerminalSettings settings;
  Writer& screen;
  std::string promptText;
  std::string line;
  std::mbstate_t typed{};
  // The bytes of a character begun but not finished.
  std::string unfinished;
  // Characters decoded, not yet handed to libedit.
  std::wstring decoded;
  // Lines typed ahead, in the terminal's line mode, not yet answers.
  std::deque<std::string> typedLines;
  bool inputEnded = false;
  // Whether libedit has the terminal, in its own mode (editMode, once known).
  bool editing = false;
  bool editModeKnown = false;
  termios editMode{};
  // What is to be drawn again at the next key's wait.
  bool continued = false;
  bool resized = false;
  // What a callback threw, to be thrown on once libedit has ended the line:
  // no exception may cross libedit's C frames.
  std::exception_ptr failure;
  // The terminal on standard input, opened again so as not to wait in a read
  // (openTerminalWithoutWaiting); standard input itself where that cannot be.
  FileDescriptor input;
  int keys() const { return input.valid() ? input.get() : STDIN_FILENO; }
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
    : settings(STDIN_FILENO),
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

  chooseCharacterSet();
  // libedit may set the terminal up as it starts; it is put back at once, and
  // changed only while a line is typed.
  editor.reset(el_init("quimbrel", stdin, stdout, messages.get()));
  settings.restore();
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
  setTerminalUser(this);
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
  if (!editModeKnown) {
    // libedit has set its mode before it asks for the first key.
    editModeKnown = ::tcgetattr(STDIN_FILENO, &editMode) == 0;
  }
  for (;;) {
    if (continued || resized) {
      drawAgain();
    }
    if (!decoded.empty()) {
      *character = decoded.front();
      decoded.erase(0, 1);
      return 1;
    }
    const WaitResult waited = waitForTerminal(keys(), POLLIN);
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
    const ssize_t count = ::read(keys(), &byte, 1);
    if (count == 0) {
      return 0;
    }
    if (count < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
        continue;
      }
      return -1;
    }
    // A zero byte (Ctrl-Space, Ctrl-@) is no key of the editor's and goes
    // into no answer.
    if (byte != '\0') {
      decode(byte);
    }
  }
}

void LineEditor::State::giveUpLine() {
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

namespace {
int shownWidth(wchar_t character);

bool sameSettings(const termios& one, const termios& other) {
  return one.c_iflag == other.c_iflag && one.c_oflag == other.c_oflag && one.c_cflag == other.c_cflag &&
         one.c_lflag == other.c_lflag &&
         std::equal(std::begin(one.c_cc), std::end(one.c_cc), std::begin(other.c_cc));
}
}  // namespace

void LineEditor::State::beforeStop() noexcept {
  if (!editing) {
    return;
  }
  editModeKnown = ::tcgetattr(STDIN_FILENO, &editMode) == 0;
  // The shell's words go below the line, which stays on the screen as typed:
  // not every shell starts them on a line of their own.
  moveBelowLine();
  settings.restore();
}

void LineEditor::State::moveBelowLine() {
  // Written directly, as libedit may be in the middle of its own output; and
  // only when the terminal takes it at once, as a stop must not wait.
  int columns = 0;
  if (el_get(editor.get(), EL_GETTC, "co", &columns) != 0 || columns <= 0) {
    columns = 80;
  }
  const LineInfoW* info = el_wline(editor.get());
  int end = cursorColumn();
  for (const wchar_t* next = info->cursor; next < info->lastchar; ++next) {
    end += shownWidth(*next);
  }
  for (int rows = end / columns - cursorColumn() / columns; rows >= 0; --rows) {
    pollfd ready{STDOUT_FILENO, POLLOUT, 0};
    if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) {
      break;
    }
    const std::string_view down = rows > 0 ? "\n" : "\r\n";
    static_cast<void>(::write(STDOUT_FILENO, down.data(), down.size()));
  }
}

void LineEditor::State::afterContinue() noexcept {
  // Continued in the background (bg), the program takes no settings, the
  // shell's raw mode among them, for its own: the editor's mode is set when
  // the shell hands the terminal over and continues it again (fg).
  if (!editing || !inForeground(STDIN_FILENO)) {
    return;
  }
  if (editModeKnown) {
    termios now{};
    if (::tcgetattr(STDIN_FILENO, &now) == 0 && !sameSettings(now, editMode)) {
      settings.takeCurrent();
    }
    static_cast<void>(::tcsetattr(STDIN_FILENO, TCSADRAIN, &editMode));
  }
  continued = true;
}

void LineEditor::State::afterResize() noexcept {
  if (editing) {
    resized = true;
  }
}

namespace {

// The columns that libedit takes to show 'character'.
int shownWidth(wchar_t character) {
  if (character < 0x20 || character == 0x7F) {
    return 2;
  }
  const int width = ::wcwidth(character);
  if (width >= 0) {
    return width;
  }
  // As "\U+DC88", say.
  return character > 0xFFFF ? 8 : 7;
}

const char* capability(EditLine* editor, const char* name) {
  const char* value = nullptr;
  if (el_get(editor, EL_GETTC, name, &value) != 0 || value == nullptr) {
    return "";
  }
  return value;
}

}  // namespace

int LineEditor::State::cursorColumn() {
  int column = 0;
  std::mbstate_t state{};
  for (std::size_t at = 0; at < promptText.size();) {
    wchar_t wide = 0;
    const std::size_t used = std::mbrtowc(&wide, promptText.data() + at, promptText.size() - at, &state);
    if (used == 0 || used > promptText.size() - at) {
      state = {};
      ++at;
      ++column;
      continue;
    }
    column += std::max(shownWidth(wide), 0);
    at += used;
  }
  const LineInfoW* info = el_wline(editor.get());
  for (const wchar_t* next = info->buffer; next < info->cursor; ++next) {
    column += shownWidth(*next);
  }
  return column;
}

void LineEditor::State::drawAgain() {
  EditLine* edit = editor.get();
  // After a stop, the shell has written on the screen, and the line is drawn
  // anew where the cursor is; after a new window size, where the line now
  // starts, as a terminal that wraps its lines anew has moved it.
  const int column = resized && !continued ? cursorColumn() : 0;
  el_resize(edit);
  int columns = 0;
  if (el_get(edit, EL_GETTC, "co", &columns) != 0 || columns <= 0) {
    columns = 80;
  }
  FILE* out = screenStream.get();
  static_cast<void>(std::fputs("\r", out));
  const char* up = capability(edit, "up");
  for (int row = column / columns; row > 0; --row) {
    static_cast<void>(std::fputs(up, out));
  }
  static_cast<void>(std::fputs(capability(edit, "cd"), out));
  continued = false;
  resized = false;
  el_set(edit, EL_REFRESH);
}

namespace {
// Whether 'wide' is encoded back as 'bytes', the bytes it was decoded from:
// in some character sets (Big5-HKSCS), a code is two characters, and the
// first alone is encoded otherwise.
bool encodesAs(wchar_t wide, const std::string& bytes) {
  std::array<char, MB_LEN_MAX> encoded{};
  std::mbstate_t state{};
  const std::size_t size = std::wcrtomb(encoded.data(), wide, &state);
  return size == bytes.size() && std::equal(bytes.begin(), bytes.end(), encoded.begin());
}
}  // namespace

void LineEditor::State::decode(char byte) {
  const auto code = static_cast<unsigned char>(byte);
  if (!unfinished.empty() && (code < 0x20 || code == 0x7F)) {
    // No character set of a terminal has a control within a character; but
    // some (GB18030) take one as the third byte of four, and would hold an
    // Enter until the next key.
    typed = {};
    for (const char kept : std::exchange(unfinished, std::string())) {
      decoded += rawByte(kept);
    }
  }
  wchar_t wide = 0;
  const std::size_t used = std::mbrtowc(&wide, &byte, 1, &typed);
  if (used == static_cast<std::size_t>(-2)) {
    unfinished += byte;
    return;
  }
  if (used == static_cast<std::size_t>(-3)) {
    // The second character of a code that makes two, which took no byte of
    // its own: the code went on as its bytes (below), and this byte is still
    // to be decoded.
    typed = {};
    decode(byte);
    return;
  }
  if (used != static_cast<std::size_t>(-1)) {
    const std::string bytes = unfinished + byte;
    unfinished.clear();
    // A control character of the range that libedit binds to commands (a C1
    // control, say: 0x88 in Latin-1) would act as a key; as bytes, it is
    // typed like any other. Other characters go as themselves, however they
    // are shown.
    const bool control = wide >= 0x80 && wide <= 0xFF && std::iswprint(static_cast<wint_t>(wide)) == 0;
    if (!control && encodesAs(wide, bytes)) {
      decoded += wide;
      return;
    }
    for (const char kept : bytes) {
      decoded += rawByte(kept);
    }
    // A second character of the same code goes with its bytes.
    typed = {};
    return;
  }
  // No character of the terminal's set (Latin-1 typed at a UTF-8 terminal,
  // say): kept as the bytes typed, which nextLine() hands on as they came.
  typed = {};
  const bool cutShort = !unfinished.empty();
  for (const char kept : unfinished) {
    decoded += rawByte(kept);
  }
  unfinished.clear();
  if (cutShort) {
    // The byte that cut a character short may begin one of its own.
    decode(byte);
  } else {
    decoded += rawByte(byte);
  }
}

std::optional<std::string_view> LineEditor::State::nextLine() {
  EditLine* edit = editor.get();
  promptText = screen.takeUnfinishedLine();
  takeTypedAhead();
  if (!typedLines.empty()) {
    return typedLine();
  }
  if (inputEnded) {
    screen.write(promptText);
    screen.flush();
    return std::nullopt;
  }
  // The terminal may have changed size since the last line.
  el_resize(edit);
  int count = 0;
  editing = true;
  editModeKnown = false;
  const wchar_t* typed = el_wgets(edit, &count);
  editing = false;
  continued = false;
  resized = false;
  static_cast<void>(std::fflush(screenStream.get()));
  settings.restore();
  if (failure) {
    std::rethrow_exception(std::exchange(failure, nullptr));
  }
  if (typed == nullptr || count <= 0) {
    // Ctrl-D on an empty line, which libedit shows as "^D": what the program
    // says next goes below it, as below a line given up to a stop signal
    // (which giveUpLine() has ended already).
    if (stopSignal() == 0 && inForeground(STDOUT_FILENO)) {
      moveBelowLine();
    }
    return std::nullopt;
  }

  line.clear();
  std::mbstate_t state{};
  std::array<char, MB_LEN_MAX> bytes{};
  for (int i = 0; i < count; ++i) {
    // A line end typed as a character (Ctrl-V first) would end the answer
    // early, or become part of it: only Enter ends it.
    if ((typed[i] == L'\n' || typed[i] == L'\r') && i != count - 1) {
      continue;
    }
    if (const std::optional<char> raw = rawByteOf(typed[i])) {
      line += *raw;
      continue;
    }
    const std::size_t size = std::wcrtomb(bytes.data(), typed[i], &state);
    if (size != static_cast<std::size_t>(-1)) {
      line.append(bytes.data(), size);
    }
  }

  std::wstring entry;
  for (int i = 0; i < count; ++i) {
    if (typed[i] != L'\n' && typed[i] != L'\r') {
      entry += typed[i];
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
  const std::string answer = std::move(typedLines.front());
  typedLines.pop_front();
  line = answer + "\n";
  // Shown after its prompt, as the editor would have shown it; the terminal
  // echoed it where it was typed.
  screen.write(promptText);
  screen.write(line);
  screen.flush();
  // Decoded apart from the keys waiting for the editor.
  std::wstring waiting = std::exchange(decoded, std::wstring());
  const std::mbstate_t state = std::exchange(typed, std::mbstate_t{});
  for (const char byte : answer) {
    decode(byte);
  }
  addToHistory(std::exchange(decoded, std::move(waiting)));
  typed = state;
  unfinished.clear();
  return std::string_view(line);
}

namespace {
std::string withoutLineEnds(std::string text) {
  text.erase(std::remove_if(text.begin(), text.end(),
                            [](char byte) { return byte == '\r' || byte == '\n' || byte == '\0'; }),
             text.end());
  return text;
}
}  // namespace

void LineEditor::State::takeTypedAhead() {
  termios now{};
  // Keys already taken for the editor come before anything still held.
  if (inputEnded || !decoded.empty() || !unfinished.empty() || ::tcgetattr(STDIN_FILENO, &now) != 0 ||
      (now.c_lflag & ICANON) == 0) {
    return;
  }
  // In its line mode, the terminal hands on whole lines, and Ctrl-D on an
  // empty line as an end of input. Every line it holds is taken now: once
  // libedit has taken the terminal out of that mode, the next time line mode
  // comes back the system would merge what is left into one line, a Ctrl-D
  // in it becoming a zero byte. The lines are answers as the terminal
  // edited them, not keys for the editor: a line end typed as a character
  // (Ctrl-V Enter) is dropped, as in what the editor hands on.
  std::string part;
  for (;;) {
    pollfd ready{keys(), POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0 || (ready.revents & POLLIN) == 0) {
      break;
    }
    std::array<char, 4096> bytes{};
    const ssize_t count = ::read(keys(), bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    if (count == 0) {
      inputEnded = true;
      break;
    }
    part.append(bytes.data(), static_cast<std::size_t>(count));
    if (part.back() != '\n' || part.find('\n') != part.size() - 1) {
      // What was typed while the editor had the terminal, merged into one
      // piece as line mode came back, its Enters as line ends within it; or
      // a line handed on without its end (Ctrl-D). Keys, like whatever
      // follows them.
      break;
    }
    part.pop_back();
    typedLines.push_back(withoutLineEnds(std::exchange(part, std::string())));
  }
  for (const char byte : part) {
    if (byte != '\0') {
      decode(byte);
    }
  }
}
