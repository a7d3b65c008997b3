// Ctrl-C at a terminal: a cancel of what is under way.
#ifndef QUIMBREL_CANCEL_H
#define QUIMBREL_CANCEL_H

// From now on, SIGINT no longer ends the session but is noted as a cancel,
// which stopSignal() does not count. While a cancel is pending, the waits
// (waits.h) return WaitResult::cancelled at once: their callers act on that,
// and only the session takes the cancel.
void setInterruptCancels(bool cancels);
// Whether SIGINT cancels.
bool interruptCancels();

// Whether a cancel has come and is pending.
bool cancelPending();
// Takes the pending cancel, if any: true when there was one.
bool takeCancel();
// How many cancels have come so far, taken or not: whoever keeps input read
// ahead drops it when a cancel has come since, as the terminal drops what it
// holds at Ctrl-C.
int cancelsSoFar();

#endif
