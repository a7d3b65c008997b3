// End-to-end tests: each answer the user types takes its whole line, so that
// the rest of a long line never turns into the answer to the next prompt.

#include <cstddef>
#include <string>
#include <vector>

#include "fixtures.h"
#include "gtest/gtest.h"
#include "process.h"

namespace {

// A line of a length no answer could ever need.
constexpr std::size_t HUGE_LINE = 10'000'000;

TEST(QuimbrelLongLines, AreOneAnswerEach) {
  const std::string activity = "Bay\nu\nPaddle\n2012\n8\n";
  struct Case {
    const char* name;
    std::string input;
    std::string database;  // as saved at quit
    std::size_t menus;     // how often the menu is shown
  };
  const std::vector<Case> cases = {
      {"300 character title", "1\nn\n" + std::string(300, 'T') + "\n" + activity + "q\n",
       "1\n" + std::string(127, 'T') + "|Bay|u|Paddle|2012|8\n", 2},
      {"5000 character title", "1\nn\n" + std::string(5000, 'T') + "\n" + activity + "q\n",
       "1\n" + std::string(127, 'T') + "|Bay|u|Paddle|2012|8\n", 2},
      {"more digits far along the year's line",
       "1\nn\nKayak\nBay\nu\nPaddle\n2012" + std::string(100, ' ') + "7\n8\nq\n",
       "1\nKayak|Bay|u|Paddle|2012|8\n", 2},
      // The menu then reads the dialogue's answers as menu letters: only "u"
      // (a listing) and "q" are menu letters among them.
      {"menu letter far along the capacity's line",
       "3" + std::string(100, 'x') + "n\nKayak\n" + activity + "q\n", "0\n", 7},
      {"ten million characters at the menu", "0\na" + std::string(HUGE_LINE, 'x') + "\nq\n", "0\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;

    const RunResult result = runProgram(folder.path(), c.input);

    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(folder.read("database.txt"), c.database);
    EXPECT_EQ(count(result.out, "-= Quimbrel =-"), c.menus);
  }
}

}  // namespace
