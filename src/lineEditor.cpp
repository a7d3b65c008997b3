#include "lineEditor.h"

#include <histedit.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "stopSignals.h"
#include "writer.h"

const bool LineEditor::lineEditingBuilt = true;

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
    if (known_) {
      // A terminal that has gone away refuses; there is nothing left to
      // restore.
      static_cast<void>(::tcsetattr(fd_, TCSADRAIN, &found_));
    }
  }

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
  if (wide >= RAW_BYTES + 0x80 && wide <= RAW_BYTES + 0xFF) {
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

}  // namespace

struct LineEditor::State {
  explicit State(Writer& screen);

  std::optional<std::string_view> nextLine();

  static char* prompt(EditLine* editor);
  static int readCharacter(EditLine* editor, wchar_t* character);
  static State& of(EditLine* editor);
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
  // Before the editor, which uses it.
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

LineEditor::State::State(Writer& screen) : settings(STDIN_FILENO), screen(screen), history(history_winit()) {
  if (!history) {
    return;
  }
  HistEventW event{};
  history_w(history.get(), &event, H_SETSIZE, HISTORY_SIZE);
  history_w(history.get(), &event, H_SETUNIQUE, 1);

  chooseCharacterSet();
  // libedit may set the terminal up as it starts; it is put back at once, and
  // changed only while a line is typed.
  editor.reset(el_init("quimbrel", stdin, stdout, stderr));
  settings.restore();
  if (!editor) {
    return;
  }
  EditLine* edit = editor.get();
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
}

LineEditor::State& LineEditor::State::of(EditLine* editor) {
  void* data = nullptr;
  el_get(editor, EL_CLIENTDATA, &data);
  return *static_cast<State*>(data);
}

char* LineEditor::State::prompt(EditLine* editor) { return of(editor).promptText.data(); }

namespace {
constexpr char CTRL_D = '\x04';
}  // namespace

int LineEditor::State::readCharacter(EditLine* editor, wchar_t* character) {
  State& self = of(editor);
  for (;;) {
    if (!self.decoded.empty()) {
      *character = self.decoded.front();
      self.decoded.erase(0, 1);
      return 1;
    }
    if (!waitLettingSignalsIn(STDIN_FILENO, POLLIN)) {
      // libedit gives up the line and puts the terminal back; nextLine()
      // then reports the end of the input.
      errno = EINTR;
      return -1;
    }
    char byte = 0;
    const ssize_t count = ::read(STDIN_FILENO, &byte, 1);
    if (count == 0) {
      return 0;
    }
    if (count < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
        continue;
      }
      return -1;
    }
    if (byte == '\0') {
      // The terminal's end of file, typed while the terminal was in its own
      // line mode between two lines, arrives as a zero byte: take it for the
      // key that was typed.
      byte = CTRL_D;
    }
    self.decode(byte);
  }
}

void LineEditor::State::decode(char byte) {
  wchar_t wide = 0;
  const std::size_t used = std::mbrtowc(&wide, &byte, 1, &typed);
  if (used == static_cast<std::size_t>(-2)) {
    unfinished += byte;
    return;
  }
  if (used != static_cast<std::size_t>(-1)) {
    unfinished.clear();
    decoded += wide;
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
  // The terminal may have changed size since the last line.
  el_resize(edit);
  int count = 0;
  const wchar_t* typed = el_wgets(edit, &count);
  settings.restore();
  if (typed == nullptr || count <= 0) {
    return std::nullopt;
  }

  line.clear();
  std::mbstate_t state{};
  std::array<char, MB_LEN_MAX> bytes{};
  for (int i = 0; i < count; ++i) {
    if (const std::optional<char> raw = rawByteOf(typed[i])) {
      line += *raw;
      continue;
    }
    const std::size_t size = std::wcrtomb(bytes.data(), typed[i], &state);
    if (size != static_cast<std::size_t>(-1)) {
      line.append(bytes.data(), size);
    }
  }

  std::wstring entry(typed, static_cast<std::size_t>(count));
  if (!entry.empty() && entry.back() == L'\n') {
    entry.pop_back();
  }
  if (!entry.empty()) {
    HistEventW event{};
    history_w(history.get(), &event, H_ENTER, entry.c_str());
  }
  return std::string_view(line);
}
