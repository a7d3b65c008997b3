// A second thread for work that splits in two, and how many processors the
// program may use.
#ifndef QUIMBREL_SIDE_THREAD_H
#define QUIMBREL_SIDE_THREAD_H

#include <functional>
#include <thread>

// How many processors the program may run on (its affinity, so that
// `taskset -c 0` gives one); at least 1.
int usableProcessors();

// Runs a function on a thread of its own, which blocks every signal but
// those of its own faults: signals are for the main thread, whose waits take
// them. The thread is joined when the object goes, so that none is left
// running past the work it was made for, whichever way that work is left.
class SideThread {
 public:
  SideThread() = default;
  SideThread(const SideThread&) = delete;
  SideThread& operator=(const SideThread&) = delete;
  SideThread(SideThread&&) = delete;
  SideThread& operator=(SideThread&&) = delete;
  ~SideThread() { join(); }

  // Starts 'work' on the thread; false, with nothing started, when no
  // thread can be had (a limit on them, no memory for one). 'work' must not
  // throw. A 'name' is given to the thread before start() returns, so that
  // it can be told from other threads (a sanitizer's) in /proc. Precondition:
  // no thread is running.
  bool start(std::function<void()> work, const char* name = nullptr);

  // Waits for the thread, if one is running.
  void join() {
    if (thread_.joinable()) {
      thread_.join();
    }
  }

 private:
  std::thread thread_;
};

#endif
