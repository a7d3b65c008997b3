// The stop signals, the waits that unblock them, job control and the cancel.
// Their handlers and masks are the process's own: each case runs in a child
// process, and reports the line of the first check that failed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/reader.h"
#include "base/writer.h"
#include "childProcess.h"
#include "signals/cancel.h"
#include "signals/jobControl.h"
#include "signals/stopSignals.h"
#include "signals/waits.h"

namespace {

bool isPending(int signal) {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, signal) == 1;
}

// A pipe whose write end takes nothing more, for a wait for output that
// never ends by itself.
struct FullPipe {
  FullPipe() {
    CHILD_CHECK(::pipe(ends.data()) == 0);
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    const std::string block(4096, 'x');
    while (::write(ends[1], block.data(), block.size()) > 0) {
    }
  }
  std::array<int, 2> ends{};
};

// Each stop signal is noted the moment it comes, never held back: the first
// to arrive is the one that counts, whatever its number (two held pending
// together would be taken lowest number first), and SIGINT and SIGQUIT are
// those that end without saving. raise() hands a signal that is not blocked
// on before it returns, so the order sent is the order of arrival.
TEST(StopSignals, FirstToArriveCounts) {
  struct Case {
    std::vector<int> sent;
    bool interrupts;
  };
  const std::vector<Case> cases = {
      {{SIGHUP}, false},
      {{SIGTERM, SIGINT}, false},
      {{SIGINT, SIGHUP}, true},
      {{SIGQUIT, SIGHUP}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent.front());
    EXPECT_TRUE(exitedCleanly(inChild([&] {
      holdStopSignals();
      for (const int signal : c.sent) {
        CHILD_CHECK(::raise(signal) == 0);
        CHILD_CHECK(!isPending(signal));
      }
      CHILD_CHECK(stopSignal() == c.sent.front());
      CHILD_CHECK(interrupted() == c.interrupts);
      CHILD_CHECK(stopSignalArrivals() == static_cast<int>(c.sent.size()));
    })));
  }
}

// A signal that whoever started the program ignored (nohup) stays ignored.
TEST(StopSignals, IgnoredSignalStaysIgnored) {
  EXPECT_TRUE(exitedCleanly(inChild([] {
    CHILD_CHECK(std::signal(SIGHUP, SIG_IGN) != SIG_ERR);
    holdStopSignals();
    CHILD_CHECK(::raise(SIGHUP) == 0);
    CHILD_CHECK(stopSignal() == 0);
    CHILD_CHECK(stopSignalArrivals() == 0);
  })));
}

// The program ends by the signal itself, as if it had not been caught:
// from the program, and from a handler that blocks every signal.
TEST(StopSignals, EndsBySignal) {
  const int fromProgram = inChild([] {
    holdStopSignals();
    CHILD_CHECK(::raise(SIGQUIT) == 0);
    endBySignalIfInterrupted();
    ::_exit(2);
  });
  EXPECT_TRUE(WIFSIGNALED(fromProgram) && WTERMSIG(fromProgram) == SIGQUIT) << fromProgram;

  const int notInterrupted = inChild([] {
    holdStopSignals();
    CHILD_CHECK(::raise(SIGTERM) == 0);
    endBySignalIfInterrupted();
  });
  EXPECT_TRUE(exitedCleanly(notInterrupted)) << notInterrupted;

  const int fromHandler = inChild([] {
    struct sigaction action {};
    action.sa_handler = [](int signal) { endBySignal(signal); };
    sigfillset(&action.sa_mask);
    sigaction(SIGUSR1, &action, nullptr);
    CHILD_CHECK(::raise(SIGUSR1) == 0);
    ::_exit(2);
  });
  EXPECT_TRUE(WIFSIGNALED(fromHandler) && WTERMSIG(fromHandler) == SIGUSR1) << fromHandler;
}

// A wait is ready once the descriptor is; a stop signal or a
// cancel that comes while it waits ends it, and once one has come, the waits
// give up at once, ready or not.
TEST(Waits, EndAtAStopSignalOrACancel) {
  for (const int signal : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    EXPECT_TRUE(exitedCleanly(inChild([signal] {
      holdStopSignals();
      setInterruptCancels(true);
      std::array<int, 2> ends{};
      CHILD_CHECK(::pipe(ends.data()) == 0);
      CHILD_CHECK(::write(ends[1], "x", 1) == 1);
      CHILD_CHECK(waitForAnswer(ends[0]) == InputState::ready);
      char byte = 0;
      CHILD_CHECK(::read(ends[0], &byte, 1) == 1);
      CHILD_CHECK(::raise(signal) == 0);
      const InputState givenUp = signal == SIGINT ? InputState::cancelled : InputState::ended;
      CHILD_CHECK(waitForAnswer(ends[0]) == givenUp);
      CHILD_CHECK(::write(ends[1], "x", 1) == 1);
      CHILD_CHECK(waitForAnswer(ends[0]) == givenUp);
      CHILD_CHECK(waitForTerminal(ends[0], POLLIN) ==
                  (signal == SIGINT ? WaitResult::cancelled : WaitResult::stopSignal));
      CHILD_CHECK(cancelPending() == (signal == SIGINT));
      CHILD_CHECK(stopSignal() == (signal == SIGINT ? 0 : signal));
    })));
  }
}

// The lock wait's sleep tells what ended it: a pending cancel, even one that
// came before it (which does not cut it short), comes before a stop signal.
TEST(Waits, SleepTellsWhatEndedIt) {
  EXPECT_TRUE(exitedCleanly(inChild([] {
    using Clock = std::chrono::steady_clock;
    holdStopSignals();
    setInterruptCancels(true);
    CHILD_CHECK(sleepWithSignalsUnblocked(1) == WaitResult::ready);
    CHILD_CHECK(::raise(SIGINT) == 0);
    const Clock::time_point start = Clock::now();
    CHILD_CHECK(sleepWithSignalsUnblocked(20) == WaitResult::cancelled);
    CHILD_CHECK(Clock::now() - start >= std::chrono::milliseconds(20));
    CHILD_CHECK(cancelPending());
    CHILD_CHECK(takeCancel());
    CHILD_CHECK(sleepWithSignalsUnblocked(1) == WaitResult::ready);
    CHILD_CHECK(::raise(SIGTERM) == 0);
    CHILD_CHECK(sleepWithSignalsUnblocked(1) == WaitResult::stopSignal);
    CHILD_CHECK(::raise(SIGINT) == 0);
    CHILD_CHECK(sleepWithSignalsUnblocked(1) == WaitResult::cancelled);
  })));
}

// Ctrl-C at a terminal: SIGINT is a cancel, not a stop signal. It interrupts
// the answer being read, once; the cancel stays pending for the session to
// take, and the input goes on after it.
TEST(Cancel, InterruptsTheAnswerOnce) {
  EXPECT_TRUE(exitedCleanly(inChild([] {
    holdStopSignals();
    setInterruptCancels(true);
    std::array<int, 2> ends{};
    CHILD_CHECK(::pipe(ends.data()) == 0);
    CHILD_CHECK(::write(ends[1], "5\n", 2) == 2);
    Reader in(ends[0], nullptr, waitForAnswer);
    CHILD_CHECK(!in.takeCancel());
    CHILD_CHECK(::raise(SIGINT) == 0);
    CHILD_CHECK(stopSignal() == 0);
    CHILD_CHECK(in.get() == Reader::END);
    CHILD_CHECK(!in.hasEnded());
    // Until the reader's cancel is taken.
    CHILD_CHECK(in.get() == Reader::END);
    CHILD_CHECK(in.takeCancel());
    CHILD_CHECK(cancelPending());
    CHILD_CHECK(takeCancel());
    CHILD_CHECK(in.get() == '5');
    CHILD_CHECK(!in.takeCancel());
    CHILD_CHECK(!takeCancel());
  })));
}

// The screen's writes: a stop signal gives the output up, a cancel drops what
// was to be written and is left for the session to take.
TEST(Waits, ScreenOutputStopsOrDrops) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    EXPECT_TRUE(exitedCleanly(inChild([signal] {
      holdStopSignals();
      setInterruptCancels(true);
      const FullPipe pipe;
      Writer out(pipe.ends[1]);
      out.waitWith(waitForScreen);
      out.write("more");
      CHILD_CHECK(::raise(signal) == 0);
      const bool cancel = signal == SIGINT;
      CHILD_CHECK(out.flush() == cancel);
      CHILD_CHECK(out.stopped() == !cancel);
      CHILD_CHECK(out.error() == (cancel ? 0 : EINTR));
      CHILD_CHECK(cancelPending() == cancel);
    })));
  }
}

// Once a stop signal has come, the reports wait about a second in all, for
// the whole run; what must not be lost waits for one more signal.
TEST(Waits, ReportsWaitBoundedAfterAStopSignal) {
  EXPECT_TRUE(exitedCleanly(inChild([] {
    holdStopSignals();
    const FullPipe pipe;
    CHILD_CHECK(::raise(SIGTERM) == 0);
    CHILD_CHECK(stopSignal() == SIGTERM);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    CHILD_CHECK(waitForReport(pipe.ends[1], nullptr) == InputState::ended);
    const Clock::time_point firstDone = Clock::now();
    CHILD_CHECK(firstDone - start >= std::chrono::milliseconds(900));
    CHILD_CHECK(waitForReport(pipe.ends[1], nullptr) == InputState::ended);
    CHILD_CHECK(Clock::now() - firstDone < std::chrono::milliseconds(500));

    int arrivalsBefore = stopSignalArrivals();
    CHILD_CHECK(::raise(SIGHUP) == 0);
    CHILD_CHECK(waitForRoomUntilAnotherSignal(pipe.ends[1], &arrivalsBefore) == InputState::ended);
  })));
}

// What the hook was told, in order: s(top), c(ontinue), e(nd), r(esize).
struct Recorder {
  static void record(void* context, JobControlEvent event) noexcept {
    static_cast<Recorder*>(context)->told += "scer"[static_cast<int>(event)];
  }
  std::string told;
};

// Ctrl-Z and a new window size take effect in a wait, which tells the hooks
// and returns for the line to be drawn again; continued only to end (a kill
// while stopped), the wait returns the stop signal. Ctrl-Z stops the sleep
// of a wait for another program's lock too.
TEST(JobControlInAWait, StopsAndResizes) {
  struct Case {
    const char* name;
    int signal;
    // Sent while the child is stopped, before SIGCONT.
    int whileStopped;
    const char* told;
    WaitResult result;
    bool sleeping;
  };
  const std::vector<Case> cases = {
      {"resize", SIGWINCH, 0, "r", WaitResult::terminalChanged, false},
      {"stop and go on", SIGTSTP, 0, "sc", WaitResult::terminalChanged, false},
      {"stop, then a kill", SIGTSTP, SIGTERM, "se", WaitResult::stopSignal, false},
      {"stop in a sleep", SIGTSTP, 0, "sc", WaitResult::ready, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool stopped = false;
    const int status = inChild(
        [&c] {
          // A group of its own, whose parent (the test) is in another group
          // of the same session: not orphaned, so that SIGTSTP stops it,
          // however the test was started.
          CHILD_CHECK(::setpgid(0, 0) == 0);
          holdStopSignals();
          Recorder hooks;
          setJobControlHook(Recorder::record, &hooks);
          std::array<int, 2> ends{};
          CHILD_CHECK(::pipe(ends.data()) == 0);
          CHILD_CHECK(::raise(c.signal) == 0);
          if (c.sleeping) {
            sleepWithSignalsUnblocked(50);
          } else {
            CHILD_CHECK(waitForTerminal(ends[0], POLLIN) == c.result);
          }
          CHILD_CHECK(hooks.told == c.told);
          setJobControlHook(nullptr, nullptr);
        },
        [&](pid_t child) {
          stopped = true;
          if (c.whileStopped != 0) {
            ::kill(child, c.whileStopped);
          }
          ::kill(child, SIGCONT);
        });
    if (c.signal == SIGTSTP && !stopped) {
      GTEST_SKIP() << "this process group is orphaned: the system drops SIGTSTP";
    }
    EXPECT_TRUE(exitedCleanly(status)) << status;
  }
}

}  // namespace
