// The hand-over of a prompt from the dialogue's writer to the line editor.
#include "terminal/promptLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/writer.h"

namespace {

// What follows the last line end is kept back for the editor to show; the
// rest goes out. A line begun in bytes already gone out cannot be shown
// whole: then everything goes out and the prompt is empty.
TEST(PromptLine, TakesTheUnfinishedLineForAPrompt) {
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
    EXPECT_EQ(takeUnfinishedLine(out), c.prompt);
    EXPECT_EQ(out.text(), c.handedOn);
  }
}

}  // namespace
