#include "lineEditor.h"

#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "stopSignals.h"
#include "writer.h"

TerminalSettings::TerminalSettings(int fd) : fd_(fd), known_(::tcgetattr(fd, &found_) == 0) {}

void TerminalSettings::restore() const {
  if (known_) {
    // A terminal that has gone away refuses; there is nothing left to restore.
    static_cast<void>(::tcsetattr(fd_, TCSADRAIN, &found_));
  }
}

namespace {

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

std::unique_ptr<LineEditor> LineEditor::start(Writer& screen) {
  if (::isatty(STDOUT_FILENO) == 0) {
    return nullptr;
  }
  auto editor = std::make_unique<LineEditor>(screen);
  if (!editor->editor_ || !editor->history_) {
    return nullptr;
  }
  return editor;
}

LineEditor::LineEditor(Writer& screen)
    : settings_(STDIN_FILENO),
      screen_(screen),
      input_(openTerminalWithoutWaiting(STDIN_FILENO)),
      history_(history_winit()) {
  if (!history_) {
    return;
  }
  HistEventW event{};
  history_w(history_.get(), &event, H_SETSIZE, HISTORY_SIZE);
  history_w(history_.get(), &event, H_SETUNIQUE, 1);

  chooseCharacterSet();
  // libedit may set the terminal up as it starts; it is put back at once, and
  // changed only while a line is typed.
  editor_.reset(el_init("quimbrel", stdin, stdout, stderr));
  settings_.restore();
  if (!editor_) {
    return;
  }
  EditLine* editor = editor_.get();
  el_set(editor, EL_EDITOR, "emacs");
  // No handlers of libedit's own: the stop signals stay the program's.
  el_set(editor, EL_SIGNAL, 0);
  el_set(editor, EL_CLIENTDATA, this);
  el_set(editor, EL_PROMPT, &LineEditor::prompt);
  el_wset(editor, EL_GETCFN, &LineEditor::readCharacter);
  el_wset(editor, EL_HIST, history_w, history_.get());
  for (const Binding& binding : BINDINGS) {
    el_set(editor, EL_BIND, binding.keys, binding.function, static_cast<const char*>(nullptr));
  }
}

LineEditor& LineEditor::of(EditLine* editor) {
  void* data = nullptr;
  el_get(editor, EL_CLIENTDATA, &data);
  return *static_cast<LineEditor*>(data);
}

char* LineEditor::prompt(EditLine* editor) { return of(editor).prompt_.data(); }

namespace {
constexpr char CTRL_D = '\x04';
}  // namespace

int LineEditor::readCharacter(EditLine* editor, wchar_t* character) {
  LineEditor& self = of(editor);
  for (;;) {
    if (!self.decoded_.empty()) {
      *character = self.decoded_.front();
      self.decoded_.erase(0, 1);
      return 1;
    }
    const int input = self.input_.valid() ? self.input_.get() : STDIN_FILENO;
    if (!waitLettingSignalsIn(input, POLLIN)) {
      // libedit gives up the line and puts the terminal back; nextLine()
      // then reports the end of the input.
      errno = EINTR;
      return -1;
    }
    char byte = 0;
    const ssize_t count = ::read(input, &byte, 1);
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

void LineEditor::decode(char byte) {
  wchar_t wide = 0;
  const std::size_t used = std::mbrtowc(&wide, &byte, 1, &typed_);
  if (used == static_cast<std::size_t>(-2)) {
    unfinished_ += byte;
    return;
  }
  if (used != static_cast<std::size_t>(-1)) {
    unfinished_.clear();
    decoded_ += wide;
    return;
  }
  // No character of the terminal's set (Latin-1 typed at a UTF-8 terminal,
  // say): kept as the bytes typed, which nextLine() hands on as they came.
  typed_ = {};
  const bool cutShort = !unfinished_.empty();
  for (const char kept : unfinished_) {
    decoded_ += rawByte(kept);
  }
  unfinished_.clear();
  if (cutShort) {
    // The byte that cut a character short may begin one of its own.
    decode(byte);
  } else {
    decoded_ += rawByte(byte);
  }
}

std::optional<std::string_view> LineEditor::nextLine() {
  EditLine* editor = editor_.get();
  prompt_ = screen_.takeUnfinishedLine();
  // The terminal may have changed size since the last line.
  el_resize(editor);
  int count = 0;
  const wchar_t* typed = el_wgets(editor, &count);
  settings_.restore();
  if (typed == nullptr || count <= 0) {
    return std::nullopt;
  }

  line_.clear();
  std::mbstate_t state{};
  std::array<char, MB_LEN_MAX> bytes{};
  for (int i = 0; i < count; ++i) {
    if (const std::optional<char> raw = rawByteOf(typed[i])) {
      line_ += *raw;
      continue;
    }
    const std::size_t size = std::wcrtomb(bytes.data(), typed[i], &state);
    if (size != static_cast<std::size_t>(-1)) {
      line_.append(bytes.data(), size);
    }
  }

  std::wstring entry(typed, static_cast<std::size_t>(count));
  if (!entry.empty() && entry.back() == L'\n') {
    entry.pop_back();
  }
  if (!entry.empty()) {
    HistEventW event{};
    history_w(history_.get(), &event, H_ENTER, entry.c_str());
  }
  return std::string_view(line_);
}
