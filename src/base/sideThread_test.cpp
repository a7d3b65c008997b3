// The side thread: named before it is handed back, and deaf to every signal
// but those of its own faults.
#include "base/sideThread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <future>
#include <string>

namespace {

TEST(SideThread, IsNamedAtOnceAndBlocksAllButFaultSignals) {
  std::promise<pid_t> started;
  std::promise<sigset_t> mask;
  std::promise<void> done;
  std::shared_future<void> finish = done.get_future().share();
  SideThread thread;
  ASSERT_TRUE(thread.start(
      [&started, &mask, finish] {
        sigset_t blocked;
        pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
        mask.set_value(blocked);
        started.set_value(static_cast<pid_t>(::syscall(SYS_gettid)));
        finish.wait();
      },
      "side-test"));
  // Looked at while the thread runs: its name is there as start() returns.
  const pid_t id = started.get_future().get();
  std::ifstream comm("/proc/self/task/" + std::to_string(id) + "/comm");
  std::string name;
  std::getline(comm, name);
  EXPECT_EQ(name, "side-test");
  const sigset_t blocked = mask.get_future().get();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGWINCH}) {
    EXPECT_EQ(sigismember(&blocked, signal), 1) << signal;
  }
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    EXPECT_EQ(sigismember(&blocked, fault), 0) << fault;
  }
  done.set_value();
  thread.join();
}

}  // namespace
