// End-to-end tests of a large catalogue listed on two processors: the same
// output and the same save as on one.

#include <sched.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "gtest/gtest.h"
#include "process.h"
#include "traced.h"

namespace {

// Records enough that the listing is made on both processors.
constexpr int LARGE = 200000;

// Runs the program, and what it starts, on the first processor alone while
// the object lives; the old affinity is restored as it goes.
class OneProcessor {
 public:
  OneProcessor() {
    CPU_ZERO(&before_);
    EXPECT_EQ(::sched_getaffinity(0, sizeof before_, &before_), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &before_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    EXPECT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  }
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;
  OneProcessor(OneProcessor&&) = delete;
  OneProcessor& operator=(OneProcessor&&) = delete;
  ~OneProcessor() { ::sched_setaffinity(0, sizeof before_, &before_); }

 private:
  cpu_set_t before_{};
};

int processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// A database of 'count' records in the saved form, of all seasons; the
// record lines 'replaced' (counted from 0) are given instead.
std::string database(int count, const std::vector<std::pair<int, std::string>>& replaced = {}) {
  static const std::string seasons = "sufw";
  std::string text = std::to_string(count) + "\n";
  for (int i = 0; i < count; ++i) {
    bool done = false;
    for (const auto& [at, line] : replaced) {
      if (at == i) {
        text += line;
        done = true;
      }
    }
    if (!done) {
      text += "Walk " + std::to_string(i) + "|Mill " + std::to_string(i % 97) + "|" +
              seasons[static_cast<std::size_t>(i) % 4] + "|Along the river|" + std::to_string(1990 + i % 30) +
              "|" + std::to_string(i % 12 + 1) + "\n";
    }
  }
  return text;
}

struct Outcome {
  RunResult result;
  std::optional<std::string> saved;
};

Outcome run(const std::string& before, const std::string& input, bool oneProcessor) {
  const TempFolder folder;
  folder.write("database.txt", before);
  Outcome outcome;
  if (oneProcessor) {
    const OneProcessor one;
    outcome.result = runProgram(folder.path(), input);
  } else {
    outcome.result = runProgram(folder.path(), input);
  }
  outcome.saved = folder.read("database.txt");
  return outcome;
}

// The listings of all and of a season, and the save, are the same bytes on
// two processors as on one: for a file in the saved form, and for one with
// lines in a tolerated form in both halves (whose records are copied, and
// which is rewritten at quit).
TEST(QuimbrelListedOnTwoProcessors, ListsAndSavesTheSameAsOnOneProcessor) {
  struct Case {
    const char* name;
    std::string before;
  };
  for (const Case& test :
       {Case{"saved form", database(LARGE)},
        Case{"tolerated lines", database(LARGE, {{10, "Kayak|Bay|u|Paddle| 2012|08\n"},
                                                 {LARGE - 10, "Sail|Bay|s|Wind|  2013|7\n"},
                                                 {LARGE - 1, "Last|Bay|w|Snow|2014|1 x\n"}})}}) {
    SCOPED_TRACE(test.name);
    const Outcome two = run(test.before, "a\nu\nq\n", false);
    const Outcome one = run(test.before, "a\nu\nq\n", true);
    EXPECT_EQ(two.result.status, 0);
    EXPECT_EQ(two.result.err, "");
    EXPECT_TRUE(sameText(two.result.out, one.result.out));
    ASSERT_TRUE(one.saved);
    EXPECT_TRUE(sameText(two.saved, *one.saved));
    EXPECT_NE(two.result.out.find("Walk " + std::to_string(LARGE - 2) + "\n"), std::string::npos);
    EXPECT_GT(count(two.result.out, "\nName:"), static_cast<std::size_t>(LARGE));
  }
}

// A large catalogue is listed on a second thread too; a small one, or any on
// one processor, on one thread. The load takes one thread whatever the size:
// two, each faulting in the fresh memory of its half, took longer here.
TEST(QuimbrelListedOnTwoProcessors, TakesASecondThreadOnlyForALargeCatalogueAndTwoProcessors) {
  if (processors() < 2) {
    GTEST_SKIP() << "one processor";
  }
  struct Case {
    const char* name;
    std::string before;
    bool oneProcessor;
    bool threads;
  };
  for (const Case& test : {Case{"large", database(LARGE), false, true},
                           Case{"large, one processor", database(LARGE), true, false},
                           Case{"small", database(1000), false, false}}) {
    SCOPED_TRACE(test.name);
    const TempFolder folder;
    folder.write("database.txt", test.before);
    RunOptions options;
    options.environment.emplace_back("QUIMBREL_TRACE_LOOKS=1");
    Traced traced;
    if (test.oneProcessor) {
      const OneProcessor one;
      traced = runTraced(folder, "a\nq\n", "", options);
    } else {
      traced = runTraced(folder, "a\nq\n", "", options);
    }
    EXPECT_EQ(traced.result.status, 0);
    std::size_t threads = 0;
    for (const std::string& call : traced.calls) {
      threads += call == "pthread_create = ok" ? 1 : 0;
    }
    EXPECT_EQ(threads, test.threads ? 1U : 0U);
  }
}

}  // namespace
