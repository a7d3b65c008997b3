// What the waits tell of job control and of the window's size.
#ifndef QUIMBREL_JOB_CONTROL_H
#define QUIMBREL_JOB_CONTROL_H

enum class JobControlEvent {
  // About to stop (Ctrl-Z).
  beforeStop,
  // Going on after a stop, its own or another's (SIGSTOP).
  afterContinue,
  // The same, but a stop signal came meanwhile: going on only to end.
  afterContinueToEnd,
  afterResize,
};

// Told from within a wait (waits.h), which may be called from C code (a
// stream's write), by the program's only thread.
using JobControlHook = void (*)(void* context, JobControlEvent event);

// Tells 'hook', with 'context' (not owned), from now on; nullptr for nobody.
void setJobControlHook(JobControlHook hook, void* context);

#endif
