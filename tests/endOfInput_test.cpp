// End-to-end tests of an input that ends anywhere in a session.

#include <cstddef>
#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "process.h"

namespace {

// Every prefix of a session ends at once, however it is cut: at the capacity
// question with no database created, anywhere else with the activities that
// were complete saved.
TEST(QuimbrelEndOfInput, EveryPrefixOfASessionEnds) {
  const std::string session =
      "2\nn\nKayak\nBay\n\nx\nu\nPaddle\nabc\n2012\n8\na\nn\nSki\nAsh\nw\nSlopes\n2013\n1\nq\n";
  const std::string first = "Kayak|Bay|u|Paddle|2012|8\n";
  const std::string second = "Ski|Ash|w|Slopes|2013|1\n";
  const std::string firstSaved = "1\n" + first;
  const std::string bothSaved = "2\n" + first + second;
  // Input lengths at which each answer is complete: a number or a letter is
  // taken at the end of the input as well as at a line end.
  const std::size_t capacityGiven = session.find('\n');
  const std::size_t firstStarted = session.find("\nn\n") + 2;
  const std::size_t firstAdded = session.find("\n8\n") + 2;
  const std::size_t secondStarted = session.find("\nn\nSki") + 2;
  const std::size_t secondAdded = session.find("\n1\nq") + 2;

  for (std::size_t length = 0; length <= session.size(); ++length) {
    const std::string input = session.substr(0, length);
    SCOPED_TRACE("input: \"" + input + "\"");
    const TempFolder folder;

    const RunResult result = runProgram(folder.path(), input, RunOptions{std::nullopt, 5});

    ASSERT_FALSE(result.timedOut);
    if (length < capacityGiven) {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err,
                "quimbrel: database.txt: not created: the input ended before the number of entries was "
                "given\n");
      EXPECT_EQ(folder.read("database.txt"), std::nullopt);
      continue;
    }
    EXPECT_EQ(result.status, 0);
    const bool inFirst = length >= firstStarted && length < firstAdded;
    const bool inSecond = length >= secondStarted && length < secondAdded;
    EXPECT_EQ(result.err, inFirst || inSecond
                              ? "quimbrel: the input ended during a new activity, which was not added\n"
                              : "");
    std::string expected = "0\n";
    if (length >= secondAdded) {
      expected = bothSaved;
    } else if (length >= firstAdded) {
      expected = firstSaved;
    }
    EXPECT_EQ(folder.read("database.txt"), expected);
  }
}

}  // namespace
