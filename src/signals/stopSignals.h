// The signals that end a session early: SIGHUP, SIGINT, SIGQUIT and SIGTERM.
#ifndef QUIMBREL_STOP_SIGNALS_H
#define QUIMBREL_STOP_SIGNALS_H

// SIGHUP and SIGTERM end the session as the end of the input does: the
// catalogue is saved. SIGINT and SIGQUIT end it without saving; at a
// terminal, SIGINT (Ctrl-C) cancels instead (cancel.h). The handlers only
// note a signal; it stays blocked but while the program waits (waits.h) or
// saves (NotingStopSignals), and so takes effect at the next wait. The first
// one to arrive is the one that counts.

// Installs the handlers and blocks the signals in the calling thread, which
// is the one that waits. Call once, from main, first thing.
void holdStopSignals();

// Blocks the signals in the calling thread for good: for a thread other than
// the main one, which must never take them.
void holdStopSignalsInThisThread();

// The first stop signal that has arrived, or 0. Takes one still pending
// first: a hang-up, for one, comes with the end of the input.
int stopSignal();

// Whether that signal ends the program without saving: SIGINT or SIGQUIT.
bool interrupted();

// How many stop signals have arrived so far, cancels among them.
int stopSignalArrivals();

// While it lives, the stop signals are unblocked in the calling thread and
// noted the moment they come: for a save, which nothing may cut short.
class NotingStopSignals {
 public:
  NotingStopSignals();
  NotingStopSignals(const NotingStopSignals&) = delete;
  NotingStopSignals& operator=(const NotingStopSignals&) = delete;
  NotingStopSignals(NotingStopSignals&&) = delete;
  NotingStopSignals& operator=(NotingStopSignals&&) = delete;
  ~NotingStopSignals();
};

// Ends the program by SIGINT or SIGQUIT if that is what arrived, now or
// earlier (taking one still pending first).
void endBySignalIfInterrupted();

// Ends the program by 'signal' with the signal's default action, as if it
// had not been caught, so that the parent sees it (status 128 + signal in a
// shell). Safe in a signal handler.
[[noreturn]] void endBySignal(int signal);

#endif
