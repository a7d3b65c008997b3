// The signals that end a session early, and where they may take effect.
#ifndef QUIMBREL_STOP_SIGNALS_H
#define QUIMBREL_STOP_SIGNALS_H

// SIGHUP and SIGTERM end the session as the end of the input does: the
// catalogue is saved. SIGINT and SIGQUIT end it without saving; at a
// terminal, SIGINT (Ctrl-C) cancels instead (letInterruptCancel). None of
// them may cut anything short, above all not a save: their handlers only note
// them. They are held back (blocked) and let in while the program waits for
// the user (or for another program's lock), and during a save
// (NotingStopSignals), so that a signal sent at any other moment takes effect
// at the next wait. The first of them to arrive is the one that counts.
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

// From now on, SIGINT no longer stops the session but cancels what is under
// way (Ctrl-C at a terminal): it is noted as a cancel, to be taken by
// whoever cancels (takeCancel), and stopSignal() does not count it. While a
// cancel waits to be taken, the waits return at once as for a stop signal.
void letInterruptCancel(bool cancels);
// Whether SIGINT cancels (letInterruptCancel).
bool interruptCancels();

// Whether a cancel has come and waits to be taken; lets in one held back.
bool cancelPending();
// Takes the cancel, if one came: true when one had.
bool takeCancel();

// Thrown where a cancel ends a wait for the user's answer (Reader): caught
// where what is under way can be given up.
struct Cancelled {};

// How many stop signals have arrived so far, cancels among them.
int stopSignalArrivals();

// While it lives, the stop signals are no longer held back in the calling
// thread but noted the moment they come, in the order they come: for a save,
// which nothing may cut short (the handlers only note, and calls they
// interrupt are made again), after which the first one decides.
class NotingStopSignals {
 public:
  NotingStopSignals();
  NotingStopSignals(const NotingStopSignals&) = delete;
  NotingStopSignals& operator=(const NotingStopSignals&) = delete;
  NotingStopSignals(NotingStopSignals&&) = delete;
  NotingStopSignals& operator=(NotingStopSignals&&) = delete;
  ~NotingStopSignals();
};

// Waits until 'fd' takes output, letting the stop signals in: for the lines
// on standard error. Before any stop signal, as long as it takes; once one
// has come, these waits take at most about a second in all, for the whole
// run, and return false when that time is up.
bool waitToReport(int fd);

// Waits until 'fd' takes output, letting the stop signals in, until more
// than 'arrivalsBefore' (stopSignalArrivals) have arrived: false then. For
// the activities that a failed save gives on standard error.
bool waitUntilAnotherSignal(int fd, int arrivalsBefore);

// Lets in a stop signal that arrived while held back (during the save, say),
// and ends the program by SIGINT or SIGQUIT if that is what arrived, now or
// earlier.
void endBySignalIfInterrupted();

// Ends the program by 'signal' with the signal's default action, as if it had
// not been caught, so that the parent sees it (status 128 + signal in a shell).
[[noreturn]] void endBySignal(int signal);

#endif
