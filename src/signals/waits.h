// The waits during which the stop signals, job control and the window's size
// take effect (stopSignals.h, jobControl.h). Only the main thread waits.
#ifndef QUIMBREL_WAITS_H
#define QUIMBREL_WAITS_H

#include "base/reader.h"
#include "base/writer.h"

// Waits until 'fd' is ready for 'events' (as for poll), with the signals
// unblocked. Returns false, at once, when a stop signal or a cancel has come,
// now or earlier; true when the descriptor is ready (or in error: the read or
// write that follows tells).
bool waitWithSignalsUnblocked(int fd, short events);

// How a wait ended. A pending cancel comes before a stop signal: the step it
// gives up is left first, and the stop signal ends the session after it.
enum class WaitResult {
  // The descriptor is ready, or the time is up.
  ready,
  stopSignal,
  // A cancel has come and is pending: the caller gives up what it waited
  // for, and leaves the cancel for the session to take.
  cancelled,
  terminalChanged,
};

// Sleeps for 'milliseconds' with the signals unblocked, and returns early
// when a stop signal or a cancel comes. One that came before does not cut the
// sleep short, but is told all the same: cancelled while a cancel is pending
// as the sleep ends, stopSignal once a stop signal has come, else ready.
// Ctrl-Z stops the program meanwhile, as in the other waits.
WaitResult sleepWithSignalsUnblocked(int milliseconds);

// As waitWithSignalsUnblocked, but returns how the wait ended: cancelled or
// stopSignal for false, and also terminalChanged after the program has
// stopped and gone on, or the window's size has changed (which the
// JobControlHooks have been told of), so that the caller can draw again.
WaitResult waitForTerminal(int fd, short events);

// Waits until 'fd' takes output, for the lines on standard error. Before any
// stop signal, as long as it takes; once one has come, these waits take at
// most about a second in all, for the whole run, and return false when that
// time is up.
bool waitToReport(int fd);

// Waits until 'fd' takes output, until more than 'arrivalsBefore'
// (stopSignalArrivals) stop signals have arrived: false then.
bool waitUntilAnotherSignal(int fd, int arrivalsBefore);

// The user's screen (Writer::waitWith, with no context): a stop signal ends
// the output; a cancel drops what was to be written, until it is taken (a
// listing stops).
RoomWaited waitForScreen(int fd, void* context);

// Standard error (Writer::waitWith, with no context): waitToReport.
RoomWaited waitForReport(int fd, void* context);

// What must not be lost lightly (Writer::waitWith): waitUntilAnotherSignal,
// 'arrivalsBefore' pointing to the const int count it waits past.
RoomWaited waitForRoomUntilAnotherSignal(int fd, void* arrivalsBefore);

// The user's answers (Reader): a stop signal ends the input; a cancel
// interrupts it (InputState::cancelled), and the input goes on after it.
InputState waitForAnswer(int fd);

#endif
