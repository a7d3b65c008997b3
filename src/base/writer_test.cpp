// The writer's hand-over of a prompt to the line editor, and its texts.
#include "base/writer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// What follows the last line end is kept back for the editor to show; the
// rest goes out. A line begun in bytes already gone out cannot be shown
// whole: then everything goes out and the prompt is empty.
TEST(Writer, TakesTheUnfinishedLineForAPrompt) {
  struct Case {
    const char* name;
    std::string written;
    std::string handedOn;
    std::string prompt;
  };
  // A memory writer hands on 4096 bytes at a time.
  const std::string fullBlock(4095, '.');
  const std::vector<Case> cases = {
      {"after a line end", "menu\n\nEnter activity title: ", "menu\n\n", "Enter activity title: "},
      {"right after a line end", "menu\n", "menu\n", ""},
      {"nothing written", "", "", ""},
      {"the first line", "How many? ", "", "How many? "},
      {"after a line end already handed on", fullBlock + "\nHow many? ", fullBlock + "\n", "How many? "},
      {"a line begun in bytes handed on", fullBlock + "How many? ", fullBlock + "How many? ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Writer out;
    out.write(c.written);
    EXPECT_EQ(out.takeUnfinishedLine(), c.prompt);
    EXPECT_EQ(out.text(), c.handedOn);
  }
}

// An empty text, even one that points nowhere, adds nothing.
TEST(Writer, EmptyTextAddsNothing) {
  Writer out;
  out.write("a");
  out.write(std::string_view());
  out.write("");
  out.write("b");
  EXPECT_EQ(out.text(), "ab");
}

}  // namespace
