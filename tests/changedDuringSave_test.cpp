// End-to-end tests of a database.txt made or changed by another program (one
// that does not take the folder's lock) while a save writes its new file: what
// that program put there is kept, and the session's activities put after it,
// as when the change is found at the start of the save.

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/fileDescriptor.h"
#include "fixtures.h"
#include "gtest/gtest.h"
#include "process.h"
#include "spawned.h"
#include "traced.h"

namespace {

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The number of the first logged call (from 1) that starts with 'start', or 0.
std::size_t callNumber(const std::vector<std::string>& calls, const std::string& start) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].rfind(start, 0) == 0) {
      return i + 1;
    }
  }
  return 0;
}

// The program in 'folder' with 'input', stopped by the tracer at 'stop'
// (QUIMBREL_STOP), where 'change' is made; then continued to its end.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};
Outcome changedAt(const TempFolder& folder, const std::string& input, const std::string& stop,
                  const std::function<void()>& change) {
  const TempFolder io;
  io.write("in", input);
  SpawnOptions options;
  options.environment = tracerEnvironment("", "", stop);
  const FileDescriptor in(::open(io.file("in").c_str(), O_RDONLY | O_CLOEXEC));
  const FileDescriptor out(::open(io.file("out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  const FileDescriptor err(::open(io.file("err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  const pid_t pid = spawnProgram(folder.path(), in.get(), out.get(), err.get(), options);
  Outcome outcome;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (::waitpid(pid, &status, WNOHANG | WUNTRACED) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(WIFSTOPPED(status)) << "the program did not get to " << stop;
  if (WIFSTOPPED(status)) {
    change();
    ::kill(pid, SIGCONT);
    outcome.status = waitProgram(pid, 30);
  } else {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  outcome.out = contentOf(io.file("out"));
  outcome.err = contentOf(io.file("err"));
  return outcome;
}

const std::string NEW_ACTIVITY = "n\nKayak\nBay\nu\nPaddle\n2012\n8\n";

std::string mergedLine(int found) {
  return "quimbrel: database.txt was changed by another program during this session; this session's "
         "activities "
         "were saved after the " +
         std::to_string(found) + (found == 1 ? " activity" : " activities") + " found in it\n";
}

// The file made, or replaced, by another program once the save has written
// and synced its new file (before it names it), or just before the rename
// that puts it in place where there was no file: it is kept, with the
// session's activity after its own.
TEST(QuimbrelChangedDuringSave, FileMadeOrChangedMeanwhileIsKept) {
  const std::string theirs = "1\n" + recordLine("Theirs");
  struct Case {
    const char* name;
    std::optional<std::string> before;
    std::string input;
    // The call the program is stopped before.
    std::string call;
    std::string madeMeanwhile;
    std::string after;
    int found;
  };
  const std::vector<Case> cases = {
      {"made before the new file is named", std::nullopt, "2\n" + NEW_ACTIVITY + "q\n", "linkat ", theirs,
       "2\n" + recordLine("Theirs") + recordLine("Kayak"), 1},
      {"made just before the rename", std::nullopt, "2\n" + NEW_ACTIVITY + "q\n", "rename ", theirs,
       "2\n" + recordLine("Theirs") + recordLine("Kayak"), 1},
      {"an empty file replaced before the new file is named", "", "2\n" + NEW_ACTIVITY + "q\n", "linkat ",
       "2\n" + recordLine("Theirs") + recordLine("Canoe"),
       "3\n" + recordLine("Theirs") + recordLine("Canoe") + recordLine("Kayak"), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t call = 0;
    {
      const TempFolder dry;
      if (c.before) {
        dry.write("database.txt", *c.before);
      }
      const Traced traced = runTraced(dry, c.input, "");
      call = callNumber(traced.calls, c.call);
      ASSERT_NE(call, 0U);
    }
    const TempFolder folder;
    if (c.before) {
      folder.write("database.txt", *c.before);
    }
    const Outcome outcome = changedAt(folder, c.input, "before:" + std::to_string(call), [&] {
      // Replaced whole, as an editor saves: a new file, renamed over.
      folder.write("made", c.madeMeanwhile);
      ASSERT_EQ(std::rename(folder.file("made").c_str(), folder.file("database.txt").c_str()), 0);
    });

    EXPECT_EQ(outcome.status, 0);
    const std::string emptyNotice =
        "quimbrel: database.txt is empty: a new catalogue is started, as when there is no file\n";
    EXPECT_EQ(outcome.err, (c.before ? emptyNotice : "") + mergedLine(c.found));
    EXPECT_EQ(folder.read("database.txt"), c.after);
    EXPECT_EQ(files(folder), ONLY_DATABASE);
  }
}

// Where the file system will not rename without replacing, a second name
// puts the new file in place, and the temporary one goes.
TEST(QuimbrelChangedDuringSave, PlacedByASecondNameWhereRenameCannotKeep) {
  const TempFolder folder;
  const Traced traced = runTraced(folder, "2\n" + NEW_ACTIVITY + "q\n", "rename:EINVAL");
  EXPECT_EQ(traced.result.status, 0);
  EXPECT_EQ(traced.result.err, "");
  EXPECT_EQ(folder.read("database.txt"), "1\n" + recordLine("Kayak"));
  EXPECT_EQ(files(folder), ONLY_DATABASE);
  EXPECT_NE(std::find(traced.calls.begin(), traced.calls.end(), "linkat F/.quimbrel-X F/database.txt = ok"),
            traced.calls.end());
}

}  // namespace
