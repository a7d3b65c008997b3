// Ctrl-C at a terminal: a cancel of what is under way.
#ifndef QUIMBREL_CANCEL_H
#define QUIMBREL_CANCEL_H

#include "base/writer.h"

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

// Leaves the dialogue step under way, for a wait for the user that a cancel
// ended (WaitResult::cancelled). Only cancelledDuring() catches it.
[[noreturn]] void leaveCancelled();
// As leaveCancelled(), when a cancel is pending: after a step whose output a
// cancel stopped, or that it came during.
void leaveIfCancelled();

// What leaveCancelled() throws: only cancelledDuring() names it.
struct Cancelled {};

// Runs 'step'; when a cancel leaves it, takes the cancel, drops what 'out'
// holds of the step's output (a listing's rest is not shown) and returns true.
template <typename Step>
bool cancelledDuring(const Step& step, Writer& out) {
  try {
    step();
    return false;
  } catch (const Cancelled&) {
    static_cast<void>(takeCancel());
    out.dropBuffered();
    return true;
  }
}

#endif
