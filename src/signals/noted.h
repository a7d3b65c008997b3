// What the signal handlers note, shared by the units of this folder only.
#ifndef QUIMBREL_NOTED_H
#define QUIMBREL_NOTED_H

#include <csignal>

class JobControlHooks;

namespace noted {

// Written by the handlers, hence global.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
// The first stop signal, or 0.
extern volatile std::sig_atomic_t arrived;
// How many stop signals have arrived in all, cancels among them.
extern volatile std::sig_atomic_t arrivals;
// Whether SIGINT cancels, and whether a cancel is pending.
extern volatile std::sig_atomic_t cancelMode;
extern volatile std::sig_atomic_t cancelled;
extern volatile std::sig_atomic_t stopAsked;
extern volatile std::sig_atomic_t continued;
extern volatile std::sig_atomic_t resized;
extern JobControlHooks* hooks;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

// The calling thread's mask with every signal of this folder unblocked: the
// mask of the waits.
sigset_t waitMask();

// Lets a signal that is pending while blocked run its handler now.
void takePending();

}  // namespace noted

#endif
