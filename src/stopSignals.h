// The signals that end a session early, and where they may take effect.
#ifndef QUIMBREL_STOP_SIGNALS_H
#define QUIMBREL_STOP_SIGNALS_H

// SIGHUP and SIGTERM end the session as the end of the input does: the
// catalogue is saved. SIGINT ends it without saving. None of them may cut
// anything short, above all not a save, so they are held back (blocked) for
// the whole run and let in only while the program waits for the user (or
// for another program's lock, before a save has begun): a signal sent at any
// other moment takes effect at the next wait.

// Installs the handlers and holds the signals back. Call once, first thing.
void holdStopSignals();

// The first stop signal that has arrived, or 0. Lets in one held back since
// the last wait first: a hang-up, for one, comes with the end of the input.
int stopSignal();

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

// Lets in a stop signal that arrived while held back (during the save, say),
// and ends the program by SIGINT if that is what arrived, now or earlier.
void endBySignalIfInterrupted();

// Ends the program by 'signal' with the signal's default action, as if it had
// not been caught, so that the parent sees it (status 128 + signal in a shell).
[[noreturn]] void endBySignal(int signal);

#endif
