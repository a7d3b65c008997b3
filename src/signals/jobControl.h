// What the waits tell of job control and of the window's size.
#ifndef QUIMBREL_JOB_CONTROL_H
#define QUIMBREL_JOB_CONTROL_H

// What a wait tells its hook of.
enum class JobControlEvent {
  // The program is about to stop (Ctrl-Z).
  beforeStop,
  // The program goes on after a stop, its own or another's (SIGSTOP).
  afterContinue,
  // The same, but a stop signal has come meanwhile, and the program goes on
  // only to end (a shell's kill on a stopped job, or fg after it).
  afterContinueToEnd,
  // The terminal's window has changed its size.
  afterResize,
};

// SIGTSTP, SIGCONT and SIGWINCH are blocked but while the program waits
// (waits.h): it stops (Ctrl-Z) only there, and the hook is told from within
// that wait, which may be called from C code (a stream's write). Whoever
// holds the terminal in a mode of its own sets it.
using JobControlHook = void (*)(void* context, JobControlEvent event);

// Tells 'hook', with 'context' (not owned), of stops, continuations and new
// window sizes from now on; nullptr for nobody.
void setJobControlHook(JobControlHook hook, void* context);

#endif
