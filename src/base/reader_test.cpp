// Reading standard input as it arrives.
#include "base/reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/writer.h"
#include "unread.h"

namespace {

// Whether the thread 'tid' of this process sleeps in poll() or ppoll(), by
// /proc: the system call it is in, and its state.
bool sleepsInPoll(pid_t tid) {
  std::ifstream syscall("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  if (!(syscall >> number)) {
    return false;
  }
#ifdef SYS_poll
  if (number == SYS_poll) {
    return true;
  }
#endif
  return number == SYS_ppoll;
}

// A descriptor left non-blocking by whoever started the program has no input
// at first; the reader must wait for it, not take it for the end. The input
// is written only once the reader is known to wait in poll() (or has given
// up, which fails the test), so that the empty descriptor is always met.
TEST(Reader, WaitsOnANonBlockingDescriptor) {
  std::array<int, 2> ends{};
  ASSERT_EQ(::pipe(ends.data()), 0);
  ASSERT_EQ(::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK), 0);
  std::atomic<pid_t> readerTid{0};
  std::atomic<bool> done{false};
  std::string read;
  int error = -1;
  std::thread reader([&] {
    readerTid = static_cast<pid_t>(::syscall(SYS_gettid));
    Reader in(ends[0]);
    read = unread(in);
    error = in.error();
    done = true;
  });
  while (readerTid.load() == 0 || (!done.load() && !sleepsInPoll(readerTid.load()))) {
    std::this_thread::yield();
  }
  EXPECT_EQ(::write(ends[1], "q\n", 2), 2);
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);

  EXPECT_EQ(read, "q\n");
  EXPECT_EQ(error, 0);
}

// Prompts reach the screen before the program waits for the answer.
TEST(Reader, FlushesItsTieBeforeWaiting) {
  std::array<int, 2> input{};
  std::array<int, 2> screen{};
  ASSERT_EQ(::pipe(input.data()), 0);
  ASSERT_EQ(::pipe(screen.data()), 0);
  Writer out(screen[1]);
  Reader in(input[0], &out);
  out.write("Prompt: ");
  ASSERT_EQ(::write(input[1], "x", 1), 1);

  EXPECT_EQ(in.get(), 'x');
  std::array<char, 16> shown{};
  EXPECT_EQ(::read(screen[0], shown.data(), shown.size()), 8);
  EXPECT_EQ(std::string(shown.data(), 8), "Prompt: ");
  for (const int fd : {input[0], input[1], screen[0], screen[1]}) {
    ::close(fd);
  }
}

// A line editor's lines are handed out as they come; its end is final, and it
// is not asked again.
TEST(Reader, TakesTheLinesOfALineSource) {
  const std::vector<std::string> lines = {"n\n", "Harbour\n"};
  std::size_t calls = 0;
  Reader in([&]() -> SourcedLine {
    ++calls;
    if (calls > lines.size()) {
      return {};
    }
    return {lines[calls - 1], InputState::ready};
  });

  EXPECT_EQ(in.peek(), 'n');
  EXPECT_EQ(unread(in), "n\nHarbour\n");
  EXPECT_TRUE(in.hasEnded());
  EXPECT_EQ(in.get(), Reader::END);
  EXPECT_EQ(calls, 3U);
}

}  // namespace
