// The signals that end a session early, and where they may take effect.
#ifndef QUIMBREL_STOP_SIGNALS_H
#define QUIMBREL_STOP_SIGNALS_H

// SIGHUP and SIGTERM end the session as the end of the input does: the
// catalogue is saved. SIGINT and SIGQUIT end it without saving. None of them
// may cut anything short, above all not a save, so they are held back
// (blocked) for the whole run and let in only while the program waits for the
// user (or for another program's lock, before a save has begun): a signal
// sent at any other moment takes effect at the next wait. The first of them to
// arrive is the one that counts.
//
// The signals of job control and of the window's size (SIGTSTP, SIGCONT,
// SIGWINCH) are held back and let in the same way: the program stops (Ctrl-Z)
// only while it waits, and whoever holds the terminal in a mode of its own
// (TerminalUser) is told, so that the terminal is left as found while the
// program is stopped, and what was on the screen is drawn again after.

// Installs the handlers and holds the signals back. Call once, first thing.
void holdStopSignals();

// The first stop signal that has arrived, or 0. Lets in one held back since
// the last wait first: a hang-up, for one, comes with the end of the input.
int stopSignal();

// Whether the stop signal that arrived (stopSignal()) ends the program
// without saving: SIGINT or SIGQUIT.
bool interrupted();

// Waits until 'fd' is ready for 'events' (as for poll), letting the stop
// signals in meanwhile. Returns false, at once, when one has arrived, now or
// earlier; true when the descriptor is ready (or in error: the read or write
// that follows tells).
bool waitLettingSignalsIn(int fd, short events);

// Sleeps for 'milliseconds', letting the stop signals in meanwhile, and
// returns early when one comes in. One that arrived before does not cut the
// sleep short: a wait that goes on after a signal (SIGTERM asks for the save
// that waits) sleeps all the same.
void sleepLettingSignalsIn(int milliseconds);

// What holds the terminal in a mode of its own, told from within the waits,
// which may be called from C code (a stream's write): nothing may throw.
class TerminalUser {
 public:
  // The program is about to stop (Ctrl-Z): the terminal goes back to the
  // settings it was found in.
  virtual void beforeStop() noexcept = 0;
  // The program goes on after a stop, its own or another's (SIGSTOP).
  virtual void afterContinue() noexcept = 0;
  // The terminal's window has changed its size.
  virtual void afterResize() noexcept = 0;

  TerminalUser() = default;
  TerminalUser(const TerminalUser&) = delete;
  TerminalUser& operator=(const TerminalUser&) = delete;
  TerminalUser(TerminalUser&&) = delete;
  TerminalUser& operator=(TerminalUser&&) = delete;
  virtual ~TerminalUser() = default;
};

// Tells 'user' (not owned) of stops, continuations and new window sizes from
// now on; nullptr for nobody.
void setTerminalUser(TerminalUser* user);

enum class WaitResult { ready, stopSignal, terminalChanged };

// As waitLettingSignalsIn, but also returns, with terminalChanged, after the
// program has stopped and gone on or the window's size has changed (which the
// terminal user has been told of), so that the caller can draw again.
WaitResult waitForTerminal(int fd, short events);

// Once a stop signal has ended the session, output that the user held at the
// terminal 'fd' (Ctrl-S) would hold the program's end as well: it is let go.
// Nothing is done when 'fd' is no terminal.
void releaseHeldOutput(int fd);

// Whether the program's process group has the terminal on 'fd' (true when
// 'fd' is no terminal). A program in the background that changes the
// terminal's settings is stopped by SIGTTOU, and would take the shell's.
bool inForeground(int fd);

// Lets in a stop signal that arrived while held back (during the save, say),
// and ends the program by SIGINT or SIGQUIT if that is what arrived, now or
// earlier.
void endBySignalIfInterrupted();

// Ends the program by 'signal' with the signal's default action, as if it had
// not been caught, so that the parent sees it (status 128 + signal in a shell).
[[noreturn]] void endBySignal(int signal);

#endif
