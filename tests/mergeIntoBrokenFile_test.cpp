// End-to-end test of a merge into a file that another program left in a
// form the program does not read.

#include <string>
#include <utility>
#include <vector>

#include "dialogue.h"
#include "gtest/gtest.h"
#include "process.h"
#include "terminal.h"

namespace {

const std::string MENU_END = "(Q)uit and save changes\r\n\r\n";

std::string recordLine(const std::string& title) { return title + "|Bay|u|Paddle|2012|8\n"; }

// During a session that adds an activity to a new database, another program
// writes database.txt, which the save must then merge into. The merge reads
// the other file to its end: anything after its last record, or a record
// short of its count, is an error that leaves the file as it is, and the
// activity is given on standard error, not dropped with the rest.
TEST(QuimbrelMergeIntoBrokenFile, LeavesTheFileAndGivesTheActivity) {
  struct Case {
    const char* name;
    std::string theirs;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a line after the last record", "1\n" + recordLine("Theirs") + "one more\n",
       "quimbrel: database.txt:1: the count says 1 activity, but more lines follow, from line 3 on; "
       "database.txt "
       "was left as it is: correct the count on line 1 or the lines from line 3 on"},
      {"a record after the last counted", "1\n" + recordLine("Theirs") + recordLine("Extra"),
       "quimbrel: database.txt:1: the count says 1 activity, but more lines follow, from line 3 on; "
       "database.txt "
       "was left as it is: correct the count on line 1 or the lines from line 3 on"},
      {"a record short", "2\n" + recordLine("Theirs"),
       "quimbrel: database.txt:1: the count says 2 activities, but 1 line follows; database.txt was left as "
       "it is: correct the count on line 1 or the lines after it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    const TempFolder io;
    TerminalSession terminal(folder.path(), errorsTo(io.file("err")));
    createDatabase(terminal, 3);
    addActivity(terminal, "Mine");
    ASSERT_TRUE(terminal.waitFor(MENU_END));
    folder.write("database.txt", c.theirs);
    ASSERT_TRUE(terminal.waitUntilReading());
    terminal.type("\x04");

    EXPECT_EQ(terminal.wait(), 1);
    EXPECT_EQ(folder.read("database.txt"), c.theirs);
    EXPECT_EQ(
        io.read("err"),
        c.error +
            "\nquimbrel: 1 activity added in this session was not saved; here it is as a database line:\n" +
            recordLine("Mine"));
    EXPECT_EQ(files(folder), std::vector<std::string>{"database.txt"});
  }
}

}  // namespace
