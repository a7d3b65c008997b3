// A stress test of answers typed ahead at a person's pace: each answer typed
// without waiting for its prompt, after a random pause, while the machine is
// busy with other work. Every answer must be kept, in its place.
//
// Long, so left out of the suite (DISABLED_); run it by hand, several at once
// on a loaded machine, in each build:
//   for i in 1 2 3 4 5 6 7 8; do QUIMBREL_STRESS_SEED=$i build/quimbrel_tests
//     --gtest_also_run_disabled_tests --gtest_filter='*TypedAtAPersonsPace*' & done
// (one line), then wait.
// QUIMBREL_STRESS_SESSIONS sessions (200), pauses of 0 to
// QUIMBREL_STRESS_PAUSE_MS milliseconds (400) between answers; the seed picks
// the answers and the pauses, so that a failure can be run again.

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "dialogue.h"
#include "fixtures.h"
#include "gtest/gtest.h"
#include "process.h"
#include "terminal.h"

namespace {

int setting(const char* name, int otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? static_cast<int>(std::strtol(value, nullptr, 10)) : otherwise;
}

struct Session {
  // The lines typed, each followed by Enter.
  std::vector<std::string> lines;
  std::string saved;
};

Session randomSession(std::mt19937& random, int number) {
  Session session;
  const int activities = 1 + static_cast<int>(random() % 3);
  session.lines.push_back(std::to_string(activities));
  session.saved = std::to_string(activities) + "\n";
  for (int activity = 0; activity < activities; ++activity) {
    const std::string tag = std::to_string(number) + "-" + std::to_string(activity);
    const std::string title = "Kayak caf\xc3\xa9 " + tag;
    const std::string location = "Bay " + tag;
    const std::string season(1, "sufw"[random() % 4]);
    const std::string description = "Paddle " + tag + std::string(random() % 100, 'x');
    const std::string year = std::to_string(1 + random() % 3000);
    const std::string month = std::to_string(1 + random() % 12);
    session.lines.insert(session.lines.end(), {"n", title, location, season, description, year, month});
    for (const std::string& field : {title, location, season, description, year}) {
      session.saved += field;
      session.saved += '|';
    }
    session.saved += month;
    session.saved += '\n';
  }
  session.lines.emplace_back("q");
  return session;
}

TEST(QuimbrelTypedAtPace, DISABLED_AnswersTypedAtAPersonsPace) {
  const int sessions = setting("QUIMBREL_STRESS_SESSIONS", 200);
  const int longestPause = setting("QUIMBREL_STRESS_PAUSE_MS", 400);
  const int seed = setting("QUIMBREL_STRESS_SEED", 1);
  std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
  int failures = 0;
  for (int number = 0; number < sessions; ++number) {
    const Session session = randomSession(random, number);
    const TempFolder folder;
    TerminalOptions options;
    options.environment.emplace_back("LC_ALL", "C.UTF-8");
    TerminalSession terminal(folder.path(), options);
    for (const std::string& line : session.lines) {
      // Reads the screen meanwhile, so that the program never waits for it.
      terminal.waitFor("\x01 never shown", static_cast<int>(random() % (longestPause + 1)));
      terminal.type(line + "\r");
    }
    const int status = terminal.wait(60);
    const std::string saved = folder.read("database.txt").value_or("(none)");
    if (status != 0 || saved != session.saved) {
      ++failures;
      ADD_FAILURE() << "session " << number << " (seed " << seed << "): status " << status << "\nsaved:\n"
                    << saved << "expected:\n"
                    << session.saved << "screen:\n"
                    << terminal.screen();
    }
  }
  EXPECT_EQ(failures, 0) << "of " << sessions << " sessions";
}

}  // namespace
