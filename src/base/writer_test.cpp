// The writer's texts, and its waits for a descriptor that takes no more.
#include "base/writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// An empty text, even one that points nowhere, adds nothing.
TEST(Writer, EmptyTextAddsNothing) {
  Writer out;
  out.write("a");
  out.write(std::string_view());
  out.write("");
  out.write("b");
  EXPECT_EQ(out.text(), "ab");
}

// A wait that answers as told, and counts how often it is asked: its
// waitForRoom is the OutputWait, with the script as its context.
struct ScriptedWait {
  std::vector<InputState> outcomes;
  std::size_t asked = 0;

  static InputState waitForRoom(int /*fd*/, void* context) {
    ScriptedWait& self = *static_cast<ScriptedWait*>(context);
    ++self.asked;
    return self.asked <= self.outcomes.size() ? self.outcomes[self.asked - 1] : InputState::ready;
  }
};

struct Pipe {
  Pipe() { EXPECT_EQ(::pipe(ends.data()), 0); }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  Pipe(Pipe&&) = delete;
  Pipe& operator=(Pipe&&) = delete;
  ~Pipe() {
    ::close(ends[0]);
    ::close(ends[1]);
  }
  // What has been written to the pipe so far (less than its capacity).
  std::string written() const {
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    std::array<char, 256> bytes{};
    const ssize_t count = ::read(ends[0], bytes.data(), bytes.size());
    return count > 0 ? std::string(bytes.data(), static_cast<std::size_t>(count)) : std::string();
  }
  std::array<int, 2> ends{};
};

// A writer that waits asks its OutputWait before each write, and does as it
// answers: writes on, drops what was to be written and goes on, or gives the
// output up for good with EINTR.
TEST(WriterWaits, DoesAsTheWaitAnswers) {
  using Outcome = InputState;
  struct Case {
    const char* name;
    std::vector<Outcome> outcomes;
    std::string handedOn;
    bool flushed;
    int error;
  };
  const std::vector<Case> cases = {
      {"ready", {Outcome::ready, Outcome::ready}, "first second", true, 0},
      {"drop", {Outcome::cancelled, Outcome::ready}, "second", true, 0},
      {"stop", {Outcome::ended}, "", false, EINTR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Pipe pipe;
    ScriptedWait wait{c.outcomes};
    Writer out(pipe.ends[1]);
    out.waitWith(ScriptedWait::waitForRoom, &wait);
    out.write("first ");
    out.flush();
    out.write("second");
    EXPECT_EQ(out.flush(), c.flushed);
    EXPECT_EQ(out.error(), c.error);
    EXPECT_EQ(out.stopped(), c.error != 0);
    EXPECT_EQ(pipe.written(), c.handedOn);
    // Once given up, the output is not waited for again.
    EXPECT_EQ(wait.asked, c.error != 0 ? 1U : 2U);
  }
}

}  // namespace
