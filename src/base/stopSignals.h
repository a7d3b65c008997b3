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
// only while it waits, and the JobControlHooks, if any, are told.
//
// Only the main thread waits: every other thread holds all of these signals
// back for good (holdStopSignalsInThisThread), so that they reach the waits.

// Installs the handlers and holds the signals back in the calling thread,
// which is the one that waits. Call once, from main, first thing.
void holdStopSignals();

// Holds the signals back in the calling thread for good. Every thread but the
// main one calls it first thing.
void holdStopSignalsInThisThread();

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

// What the waits tell of job control and of the window's size, from within
// the wait, which may be called from C code (a stream's write): nothing may
// throw. Whoever holds the terminal in a mode of its own implements them.
class JobControlHooks {
 public:
  // The program is about to stop (Ctrl-Z).
  virtual void beforeStop() noexcept = 0;
  // The program goes on after a stop, its own or another's (SIGSTOP).
  virtual void afterContinue() noexcept = 0;
  // The same, but a stop signal has come meanwhile, and the program goes on
  // only to end (a shell's kill on a stopped job, or fg after it).
  virtual void afterContinueToEnd() noexcept = 0;
  // The terminal's window has changed its size.
  virtual void afterResize() noexcept = 0;

  JobControlHooks() = default;
  JobControlHooks(const JobControlHooks&) = delete;
  JobControlHooks& operator=(const JobControlHooks&) = delete;
  JobControlHooks(JobControlHooks&&) = delete;
  JobControlHooks& operator=(JobControlHooks&&) = delete;
  virtual ~JobControlHooks() = default;
};

// Tells 'hooks' (not owned) of stops, continuations and new window sizes from
// now on; nullptr for nobody.
void setJobControlHooks(JobControlHooks* hooks);

enum class WaitResult { ready, stopSignal, terminalChanged };

// As waitLettingSignalsIn, but also returns, with terminalChanged, after the
// program has stopped and gone on or the window's size has changed (which the
// hooks have been told of), so that the caller can draw again.
WaitResult waitForTerminal(int fd, short events);

// Lets in a stop signal that arrived while held back (during the save, say),
// and ends the program by SIGINT or SIGQUIT if that is what arrived, now or
// earlier.
void endBySignalIfInterrupted();

// Ends the program by 'signal' with the signal's default action, as if it had
// not been caught, so that the parent sees it (status 128 + signal in a shell).
[[noreturn]] void endBySignal(int signal);

#endif
