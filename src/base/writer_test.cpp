// The writer's texts, and its waits for a descriptor that takes no more.
#include "base/writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>
#include <string_view>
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

}  // namespace
