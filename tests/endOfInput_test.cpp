// End-to-end tests of an input that ends anywhere in a session.

#include <cstddef>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

  // The runs go side by side, a few at a time: each is a program of its own.
  constexpr std::size_t together = 8;
  for (std::size_t batch = 0; batch <= session.size(); batch += together) {
    std::vector<std::unique_ptr<TempFolder>> folders;
    std::vector<std::future<RunResult>> runs;
    for (std::size_t length = batch; length < batch + together && length <= session.size(); ++length) {
      folders.push_back(std::make_unique<TempFolder>());
      runs.push_back(
          std::async(std::launch::async, [&folder = *folders.back(), input = session.substr(0, length)] {
            return runProgram(folder.path(), input, RunOptions{std::nullopt, 5});
          }));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const std::size_t length = batch + i;
      const TempFolder& folder = *folders[i];
      SCOPED_TRACE("input: \"" + session.substr(0, length) + "\"");
      const RunResult result = runs[i].get();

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
}

}  // namespace
