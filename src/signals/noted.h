// What the signal handlers note, shared by the units of this folder only.
#ifndef QUIMBREL_NOTED_H
#define QUIMBREL_NOTED_H

#include <atomic>
#include <csignal>

#include "signals/jobControl.h"

namespace noted {

// Written by the handlers, hence global; atomic, so that a handler and the
// code it interrupts see each other's writes whole.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
// The first stop signal, or 0: set once, by the handler that finds it 0.
extern std::atomic<int> arrived;
// How many stop signals have arrived in all, cancels among them.
extern std::atomic<int> arrivals;
// Whether SIGINT cancels, and whether a cancel is pending.
extern std::atomic<int> cancelMode;
extern std::atomic<int> cancelled;
// How many cancels have come in all.
extern std::atomic<int> cancels;
extern volatile std::sig_atomic_t stopAsked;
extern volatile std::sig_atomic_t continued;
extern volatile std::sig_atomic_t resized;
extern JobControlHook hook;
extern void* hookContext;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

// The calling thread's mask with every signal of this folder unblocked: the
// mask of the waits.
sigset_t waitMask();

// Readable once a stop signal or a cancel has come since the last
// clearWakes(): the waits watch it besides their own descriptor, so that one
// coming between their look at what has arrived and their poll still ends
// the poll. -1 before holdStopSignals().
int wakeFd();
// Empties it; called before the waits look at what has arrived.
void clearWakes();

}  // namespace noted

#endif
