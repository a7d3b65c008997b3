// Reading standard input as it arrives.
#include "base/reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "base/writer.h"
#include "unread.h"

namespace {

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
