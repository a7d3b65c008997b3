// Ctrl-C at a terminal: a cancel of what is under way.
#ifndef QUIMBREL_CANCEL_H
#define QUIMBREL_CANCEL_H

// Whether SIGINT is noted as a cancel, not as a stop signal. While a cancel is
// pending, the waits (waits.h) give up at once; only the session takes it.
void setInterruptCancels(bool cancels);
bool interruptCancels();

bool cancelPending();
// Takes the pending cancel: true when there was one.
bool takeCancel();
// How many cancels have come, taken or not: input read ahead before the
// last one is dropped, as the terminal drops what it holds at Ctrl-C.
int cancelsSoFar();

#endif
