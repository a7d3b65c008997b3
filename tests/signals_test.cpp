// End-to-end tests of how a session ends at a terminal: the terminal closed,
// SIGTERM, Ctrl-C, and kills during the save.

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "gtest/gtest.h"
#include "process.h"
#include "terminal.h"

namespace {

TEST(QuimbrelTerminal, NewDatabaseAtATerminal) {
  const TempFolder folder;
  TerminalSession terminal(folder.path());
  ASSERT_TRUE(terminal.waitFor("How many entries maximum do you wish to create? "));
  terminal.type("1\r");
  ASSERT_TRUE(terminal.waitFor("(Q)uit and save changes"));
  terminal.type("q\r");
  EXPECT_EQ(terminal.wait(), 0);
  EXPECT_EQ(folder.read("database.txt"), "0\n");
}

}  // namespace
