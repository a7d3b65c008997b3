// The signals that end a session early: SIGHUP, SIGINT, SIGQUIT and SIGTERM.
#ifndef QUIMBREL_STOP_SIGNALS_H
#define QUIMBREL_STOP_SIGNALS_H

// Installs the handlers, which note a signal the moment it comes; it takes
// effect in the waits (waits.h). Ctrl-Z and a new window size take effect
// only there too. Call once, from main, first thing.
void holdStopSignals();

// The first stop signal to arrive, or 0.
int stopSignal();

// Whether that one ends the program without saving: SIGINT or SIGQUIT.
bool interrupted();

// How many stop signals have arrived so far, cancels among them.
int stopSignalArrivals();

void endBySignalIfInterrupted();

// Ends the program by 'signal' as if it had not been caught (status 128 +
// signal in a shell). Safe in a signal handler.
[[noreturn]] void endBySignal(int signal);

#endif
