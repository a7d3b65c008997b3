// Running the built program on a pseudo-terminal, as a person at a terminal
// meets it: keys typed, the screen read, signals sent, the terminal closed.
#ifndef QUIMBREL_TESTS_TERMINAL_H
#define QUIMBREL_TESTS_TERMINAL_H

#include <sys/types.h>
#include <termios.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "terminal/lineEditor.h"

struct TerminalOptions {
  // When set, the program's standard error goes to this file instead of the
  // terminal, so that its lines can be checked apart from the screen.
  std::string errorFile;
  // Lowers the soft RLIMIT_FSIZE of the program to this many bytes; the hard
  // limit stays, so that the test can raise the soft one again (prlimit).
  long fileSizeSoftLimit = -1;
  // The same for standard output: the keyboard is then the only part of the
  // terminal that the program uses.
  std::string outputFile;
  int columns = 80;
  int rows = 24;
  // Local modes (termios c_lflag) switched off on the terminal before the
  // program starts, for a terminal not set up as usual.
  tcflag_t localModesOff = 0;
  // Set in the program's environment: the terminal type, so that the keys'
  // escape sequences are known, and whatever a test adds (a locale, say).
  std::vector<std::pair<std::string, std::string>> environment = {{"TERM", "xterm"}};
  // Left out of the program's environment.
  std::vector<std::string> unset;
  // Ignored when the program starts, as after nohup or `trap "" HUP`.
  std::vector<int> ignoredSignals;
  // Typed before the program starts, as during a command that runs before
  // it: the terminal, in its line mode, holds and echoes them.
  std::string typedAhead;
  // Started in a mount namespace of its own in which the system's locales
  // (/usr/lib/locale, C.UTF-8 among them) are hidden under an empty file
  // system, as on a system that has none: see systemLocalesCanBeHidden().
  bool withoutSystemLocales = false;
};

// Whether a process may hide the system's locales from itself as
// TerminalOptions::withoutSystemLocales does; if not, the reason in 'why'.
bool systemLocalesCanBeHidden(std::string& why);

// A folder for LOCPATH that holds the locale en_US.ISO-8859-1 (Latin-1):
// the one made with the build, or else one made with localedef once for the
// whole test run; nothing, with the reason in 'why', when it cannot be made.
std::optional<std::string> latin1Locales(std::string& why);

// A folder for LOCPATH that holds the locale 'input'.'charmap' (zh_CN and
// GB18030, say): the one made with the build, or else one made with
// localedef once for the whole test run; nothing, with the reason in 'why',
// when it cannot be made.
std::optional<std::string> madeLocale(const std::string& input, const std::string& charmap, std::string& why);

// The bytes typed at the terminal of the program 'pid' (its standard input)
// that wait to be read; in the terminal's line mode, only those of whole
// lines. -1 when that cannot be told.
int keysWaiting(pid_t pid);

// The program, started in 'folder' on a new pseudo-terminal that is its
// controlling terminal (it leads a session of its own, as under a terminal
// window). Killed, if still running, when the object goes.
class TerminalSession {
 public:
  explicit TerminalSession(const std::string& folder, const TerminalOptions& options = {});
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;
  TerminalSession(TerminalSession&&) = delete;
  TerminalSession& operator=(TerminalSession&&) = delete;
  ~TerminalSession();

  // Sends 'keys' as if typed: "\r" is Enter, "\x03" Ctrl-C, "\x1b[D" Left.
  void type(const std::string& keys) const;

  // Reads the screen's bytes until 'text' appears in what has arrived since
  // the last successful wait, or 'timeoutMs' passes; true when it appeared.
  bool waitFor(const std::string& text, int timeoutMs = 10000);

  // Everything the terminal has shown so far.
  const std::string& screen() const { return screen_; }

  // Sends 'signal' to the program.
  void signal(int signal) const;

  // Gives the terminal's window a new size, as dragging its corner does: the
  // program gets SIGWINCH.
  void resize(int columns, int rows) const;

  // Closes the terminal, as closing its window does: the program gets a
  // hang-up.
  void hangUp();

  // Waits for the program to end and returns its exit status, or endedBy() the
  // signal that ended it (process.h); -1 when it is still running after 'timeoutSeconds'
  // (it is then killed).
  int wait(int timeoutSeconds = 20) { return wait(timeoutSeconds, true); }

  // What waitWithoutKilling() returns for a program still running.
  static constexpr int RUNNING = -2;
  // As wait(), but a program still running is left to run.
  int waitWithoutKilling(int timeoutSeconds) { return wait(timeoutSeconds, false); }
  // As waitWithoutKilling(), but the screen is not read meanwhile, as at a
  // terminal whose reader has stopped.
  int waitWithoutReading(int timeoutSeconds) { return wait(timeoutSeconds, false, false); }

  // The bytes the program has written that the screen has not yet read.
  std::size_t unread() const;

  pid_t pid() const { return pid_; }

  // The terminal's settings as the program found them, and as they are now
  // (also once the program has ended).
  const termios& foundSettings() const { return found_; }
  termios settings() const;

  // Waits until keys typed now reach the program as keys. With line editing,
  // that is once the program's editor has taken the terminal out of its line
  // mode: it does so when it starts reading, just after it has shown its
  // prompt; keys typed before would meet the terminal's own line editing
  // (which turns Ctrl-D into a zero byte, say). Without line editing, the
  // terminal's line mode is the program's, and keys wait there until read:
  // true at once. False after 'timeoutMs'.
  bool waitUntilReading(int timeoutMs = 10000) const;

 private:
  int wait(int timeoutSeconds, bool killOnTimeout, bool readScreen = true);
  // Types 'keys' before the program starts, and waits until the terminal
  // ('slave' its other side) has taken them in.
  void typeAhead(int slave, const std::string& keys);
  // Reads what is there, waiting at most 'timeoutMs'; false at the end.
  bool readSome(int timeoutMs);

  int master_ = -1;
  pid_t pid_ = -1;
  termios found_{};
  bool ended_ = false;
  std::string screen_;
  std::size_t seen_ = 0;
};

// Skips the calling test, with the reason, in a build without line editing:
// for tests of what only the line editor does (its keys, its history).
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): GTEST_SKIP must return from the test's own body
#define SKIP_WITHOUT_LINE_EDITING()                                         \
  do {                                                                      \
    if (!LineEditor::LINE_EDITING_BUILT) {                                  \
      GTEST_SKIP() << "this build has no line editing (configure found no " \
                      "libedit; install libedit-dev and pkg-config)";       \
    }                                                                       \
  } while (false)

#endif
