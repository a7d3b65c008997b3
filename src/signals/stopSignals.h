// The signals that end a session early: SIGHUP, SIGINT, SIGQUIT and SIGTERM.
#ifndef QUIMBREL_STOP_SIGNALS_H
#define QUIMBREL_STOP_SIGNALS_H

// SIGHUP and SIGTERM end the session as the end of the input does: the
// catalogue is saved. SIGINT and SIGQUIT end it without saving; at a
// terminal, SIGINT (Ctrl-C) cancels instead (cancel.h). The handlers only
// note a signal, the moment it comes (the signals are never blocked in the
// thread that waits), and wake the waits (waits.h), where it takes effect.
// The first one to arrive is the one that counts. (Two that the system
// holds pending together, as while the program is stopped, it hands on
// lowest number first: nothing tells which came first then.)

// Installs the handlers, unblocks the stop signals in the calling thread,
// which is the one that waits, and blocks there those of job control and of
// the window's size (jobControl.h). Call once, from main, first thing.
void holdStopSignals();

// The first stop signal that has arrived, or 0.
int stopSignal();

// Whether that signal ends the program without saving: SIGINT or SIGQUIT.
bool interrupted();

// How many stop signals have arrived so far, cancels among them.
int stopSignalArrivals();

// Ends the program by SIGINT or SIGQUIT if that is what arrived first.
void endBySignalIfInterrupted();

// Ends the program by 'signal' with the signal's default action, as if it
// had not been caught, so that the parent sees it (status 128 + signal in a
// shell). Safe in a signal handler.
[[noreturn]] void endBySignal(int signal);

#endif
