/*
 * Runs TypedAhead::take on a table of scripted reads instead of a terminal, then compares the keys
 * returned, the reads used up, the end flag and the lines drained from the queue.
 */
#include "terminal/typedAhead.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(TypedAhead, TakesWholeLinesAndLeavesKeys) {
  struct Case {
    const char* name;
    // What each read of the terminal returns; after the last, nothing waits.
    std::vector<std::string> reads;
    std::vector<std::string> lines;
    bool ended;
    std::string keys;
    // Reads made; the rest are left for later.
    std::size_t readsTaken;
  };
  // The zero byte case gives its length, 6, since a string built from the bare literal would stop
  // at the zero byte and lose "c\n".
  const std::vector<Case> cases = {
      {"nothing waiting", {}, {}, false, "", 0},
      {"lines, one a read", {"a b\n", "\n", "c\n"}, {"a b", "", "c"}, false, "", 3},
      {"line ends and zero bytes typed as characters", {std::string("a\rb\0c\n", 6)}, {"abc"}, false, "", 1},
      {"the end of the input after a line", {"a\n", "", "b\n"}, {"a"}, true, "", 2},
      {"a line without its end (Ctrl-D) is keys", {"a\n", "bc", "d\n"}, {"a"}, false, "bc", 2},
      {"lines merged into one read are keys", {"a\nb\n"}, {}, false, "a\nb\n", 1},
      {"a piece that does not end a line is keys", {"a\nb"}, {}, false, "a\nb", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t reads = 0;
    TypedAhead typedAhead;
    const std::string keys = typedAhead.take([&]() -> std::optional<std::string> {
      // An empty-handed call is not counted: three whole lines make take() call four times, yet
      // readsTaken is 3.
      if (reads == c.reads.size()) {
        return std::nullopt;
      }
      return c.reads[reads++];
    });
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(reads, c.readsTaken);
    EXPECT_EQ(typedAhead.ended(), c.ended);
    std::vector<std::string> lines;
    // nextLine() needs a line waiting, so hasLine() is asked before each call.
    while (typedAhead.hasLine()) {
      lines.push_back(typedAhead.nextLine());
    }
    EXPECT_EQ(lines, c.lines);
  }
}

}  // namespace
