// The terminal's settings: whether the program may change them, and the mode
// it sets for a while and puts back.
#ifndef QUIMBREL_TERMINAL_MODE_H
#define QUIMBREL_TERMINAL_MODE_H

#include <termios.h>

// Whether the program's process group has the terminal on 'fd' (true when
// 'fd' is no terminal). A program in the background that changes the
// terminal's settings is stopped by SIGTTOU, and would take the shell's.
bool inForeground(int fd);

// Whether the terminal on 'fd' is in its own line mode (ICANON), handing on
// whole lines; false when 'fd' is no terminal.
bool inLineMode(int fd);

// Whether the terminal on 'fd' shows Ctrl-C itself, as "^C", where it is
// typed (ECHO and ECHOCTL); false when 'fd' is no terminal.
bool echoesInterruptKey(int fd);

// Once a stop signal has ended the session, output that the user held at the
// terminal 'fd' (Ctrl-S) would hold the program's end as well: it is let go.
// Nothing is done when 'fd' is no terminal or the program is in the
// background.
void releaseHeldOutput(int fd);

// The settings of the terminal on 'fd' as found when the object is made, put
// back when it goes, also when a fatal signal ends the program meanwhile; and
// the working mode that someone else (libedit) sets on it for a while.
// Nothing is done when 'fd' is no terminal. One object at a time.
class TerminalMode {
 public:
  // 'fd' is not owned, and stays open as long as the object.
  explicit TerminalMode(int fd);
  TerminalMode(const TerminalMode&) = delete;
  TerminalMode& operator=(const TerminalMode&) = delete;
  TerminalMode(TerminalMode&&) = delete;
  TerminalMode& operator=(TerminalMode&&) = delete;
  ~TerminalMode();

  // Puts the settings found back.
  void restore() const;

  // Takes the settings in force now as the working mode.
  void noteWorking();
  bool knowsWorking() const { return workingKnown_; }

  // After a stop, with the program in the foreground again: sets the working
  // mode again, if known. Settings now other than the working mode are taken
  // as those found (noteFoundAgain).
  void resumeWorking();

  // After a stop: settings now other than the working mode are taken as
  // those found, and are put back in the end. The shell that continues the
  // program hands the terminal over anew, perhaps set up otherwise meanwhile
  // (stty erase ^H). Settings equal to the working mode are the program's
  // own, handed back as they were by a shell that keeps each job's.
  void noteFoundAgain();

 private:
  // Keeps found_ for the handler of the signals that end the program.
  void keepForSignals() const;

  int fd_;
  termios found_{};
  bool foundKnown_ = false;
  termios working_{};
  bool workingKnown_ = false;
};

#endif
