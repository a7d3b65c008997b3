/*
 * Switches how the signal handler notes SIGINT, and reads back what it noted.
 */
#include "signals/cancel.h"

#include "signals/noted.h"

void setInterruptCancels(bool cancels) { noted::cancelMode = cancels ? 1 : 0; }

bool interruptCancels() { return noted::cancelMode != 0; }

bool cancelPending() { return noted::cancelled != 0; }

bool takeCancel() {
  const bool pending = cancelPending();
  // Two cancels since the last take go as one; cancelsSoFar() still counts both.
  noted::cancelled = 0;
  return pending;
}

int cancelsSoFar() { return noted::cancels.load(); }
