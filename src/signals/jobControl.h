// What the waits tell of job control and of the window's size.
#ifndef QUIMBREL_JOB_CONTROL_H
#define QUIMBREL_JOB_CONTROL_H

// SIGTSTP, SIGCONT and SIGWINCH are blocked but while the program waits
// (waits.h): it stops (Ctrl-Z) only there, and the hooks are
// told from within that wait, which may be called from C code (a stream's
// write): nothing may throw. Whoever holds the terminal in a mode of its own
// implements them.
class JobControlHooks {
 public:
  // The program is about to stop (Ctrl-Z).
  virtual void beforeStop() noexcept = 0;
  // The program goes on after a stop, its own or another's (SIGSTOP).
  virtual void afterContinue() noexcept = 0;
  // The same, but a stop signal has come meanwhile, and the program goes on
  // only to end (a shell's kill on a stopped job, or fg after it).
  virtual void afterContinueToEnd() noexcept = 0;
  // The terminal's window has changed its size.
  virtual void afterResize() noexcept = 0;

  JobControlHooks() = default;
  JobControlHooks(const JobControlHooks&) = delete;
  JobControlHooks& operator=(const JobControlHooks&) = delete;
  JobControlHooks(JobControlHooks&&) = delete;
  JobControlHooks& operator=(JobControlHooks&&) = delete;
  virtual ~JobControlHooks() = default;
};

// Tells 'hooks' (not owned) of stops, continuations and new window sizes from
// now on; nullptr for nobody.
void setJobControlHooks(JobControlHooks* hooks);

#endif
