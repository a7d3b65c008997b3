#include "base/sideThread.h"

#include <pthread.h>
#include <sched.h>

#include <csignal>
#include <exception>
#include <utility>

int usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) {
    return 1;
  }
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

bool SideThread::start(std::function<void()> work, const char* name) {
  // The thread takes the signal mask of the one that makes it: blocked here
  // for that moment, no signal can reach it before it runs.
  sigset_t all;
  sigfillset(&all);
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    sigdelset(&all, fault);
  }
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &all, &before);
  bool started = true;
  try {
    thread_ = std::thread(std::move(work));
    if (name != nullptr) {
      pthread_setname_np(thread_.native_handle(), name);
    }
  } catch (const std::exception&) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return started;
}
