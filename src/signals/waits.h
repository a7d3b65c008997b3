// The waits, where the stop signals, the cancel and job control take effect.
#ifndef QUIMBREL_WAITS_H
#define QUIMBREL_WAITS_H

#include "base/reader.h"
#include "base/writer.h"

// A pending cancel comes before a stop signal, and stays pending. After
// terminalChanged (a stop or a new window size) the caller may draw again.
enum class WaitResult { ready, stopSignal, cancelled, terminalChanged };

// Waits until 'fd' is ready for 'events' (as for poll), or in error; once a
// stop signal or a cancel has come, returns at once.
WaitResult waitForTerminal(int fd, short events);

// Sleeps, ended early by a stop signal or a cancel, and tells of one that
// came before.
WaitResult sleepWithSignalsUnblocked(int milliseconds);

// For Writer::waitWith: the screen (a cancel drops the output until taken);
InputState waitForScreen(int fd, void* context);
// standard error (once a stop signal has come, about a second in all);
InputState waitForReport(int fd, void* context);
// and what must not be lost lightly, until more stop signals have arrived
// than the const int 'arrivalsBefore' points to.
InputState waitForRoomUntilAnotherSignal(int fd, void* arrivalsBefore);

// For Reader: a stop signal ends the input; a cancel interrupts it.
InputState waitForAnswer(int fd);

#endif
