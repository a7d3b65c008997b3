// End-to-end tests of the save's steps: the program is run with a library
// preloaded (syscallTrace.cpp) that logs the calls that make the save last
// and makes them fail on request.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "gtest/gtest.h"
#include "process.h"
#include "traced.h"

namespace {

namespace fs = std::filesystem;

// What the folder holds before the program starts, what it is given to type,
// and what it saves.
struct Start {
  const char* name;
  std::optional<std::string> before;  // database.txt, or none: a new database
  std::string input;
  std::string after;
  // When not empty, database.txt is a link to a file of this name beside it.
  std::string linkedName;
};

// The blank before the season code is dropped when the file is saved again.
const std::string UNSAVED = "1\nA|B| s|C|2012|8\n";

const std::string SAVED = "1\nA|B|s|C|2012|8\n";

const std::vector<Start> STARTS = {
    {"new database", std::nullopt, "2\nq\n", "0\n", ""},
    {"existing file", UNSAVED, "q\n", SAVED, ""},
};

// An existing file is given away before the save, which must keep that.
constexpr uid_t OWNER = 1234;

constexpr gid_t GROUP = 5678;

constexpr mode_t MODE = 0604;

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Sets the folder up as 'start' says; returns the name of the file the save
// replaces.
std::string prepare(const TempFolder& folder, const Start& start) {
  std::string target = start.linkedName.empty() ? "database.txt" : start.linkedName;
  if (!start.linkedName.empty()) {
    fs::create_symlink(start.linkedName, folder.file("database.txt"));
  }
  if (start.before) {
    folder.write(target, *start.before);
    if (::geteuid() == 0) {
      EXPECT_EQ(::chown(folder.file(target).c_str(), OWNER, GROUP), 0);
    }
    EXPECT_EQ(::chmod(folder.file(target).c_str(), MODE), 0);
  }
  return target;
}

// The file the save replaced holds 'after', with the old owner, group and mode
// where there was an old file, and nothing else is left in the folder.
void expectSaved(const TempFolder& folder, const Start& start, const std::string& target) {
  EXPECT_EQ(folder.read(target), start.after);
  std::vector<std::string> expected = {target};
  if (!start.linkedName.empty()) {
    expected.emplace_back("database.txt");
    EXPECT_TRUE(fs::is_symlink(folder.file("database.txt")));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files(folder), expected);
  if (start.before) {
    struct stat status {};
    ASSERT_EQ(::stat(folder.file(target).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, MODE);
    if (::geteuid() == 0) {
      EXPECT_EQ(status.st_uid, OWNER);
      EXPECT_EQ(status.st_gid, GROUP);
    }
  }
}

// The expected calls, with {target} standing for the name replaced.
std::vector<std::string> expectedCalls(std::vector<std::string> calls, const std::string& target) {
  for (std::string& call : calls) {
    const std::size_t at = call.find("{target}");
    if (at != std::string::npos) {
      call.replace(at, std::string("{target}").size(), target);
    }
  }
  return calls;
}

TEST(QuimbrelSaveSteps, NewFileIsSyncedBeforeItIsNamedAndTheFolderAfterTheRename) {
  for (const Start& start : STARTS) {
    SCOPED_TRACE(start.name);
    const TempFolder folder;
    const std::string target = prepare(folder, start);

    const Traced traced = runTraced(folder, start.input, "");

    EXPECT_EQ(traced.result.status, 0);
    EXPECT_EQ(traced.result.err, "");
    EXPECT_EQ(traced.calls, expectedCalls(
                                {
                                    "openat tmpfile F = ok",
                                    "fsync file F/#N (deleted) = ok",
                                    "linkat /proc/self/fd/N F/.quimbrel-X = ok",
                                    "rename F/.quimbrel-X F/{target} = ok",
                                    "fsync folder F = ok",
                                },
                                target));
    expectSaved(folder, start, target);
  }
}

// Every way of naming the new file, down to a named temporary file, saves
// the same; the last start fits a temporary name beside the longest name.
TEST(QuimbrelSaveSteps, FallsBackWhenTheNewFileCannotBeNamed) {
  struct Case {
    const char* fail;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"linkat:EXDEV",
       {
           "openat tmpfile F = ok",
           "fsync file F/#N (deleted) = ok",
           "linkat /proc/self/fd/N F/.quimbrel-X = EXDEV",
           "openat create F/.quimbrel-X = ok",
           "fsync file F/.quimbrel-X = ok",
           "rename F/.quimbrel-X F/{target} = ok",
           "fsync folder F = ok",
       }},
      {"tmpfile:EOPNOTSUPP",
       {
           "openat tmpfile F = EOPNOTSUPP",
           "openat create F/.quimbrel-X = ok",
           "fsync file F/.quimbrel-X = ok",
           "rename F/.quimbrel-X F/{target} = ok",
           "fsync folder F = ok",
       }},
  };
  std::vector<Start> starts = STARTS;
  starts.push_back({"link to a 255-byte name", UNSAVED, "q\n", SAVED, std::string(255, 'd')});
  for (const Case& c : cases) {
    for (const Start& start : starts) {
      SCOPED_TRACE(std::string(c.fail) + ", " + start.name);
      const TempFolder folder;
      const std::string target = prepare(folder, start);

      const Traced traced = runTraced(folder, start.input, c.fail);

      EXPECT_EQ(traced.result.status, 0);
      EXPECT_EQ(traced.result.err, "");
      EXPECT_EQ(traced.calls, expectedCalls(c.calls, target));
      expectSaved(folder, start, target);
    }
  }
}

// A failed save leaves the old file as it was, or no file for a new database,
// and nothing else; except a failed sync of the folder, which comes after the
// new file is in place. The end of the input after "q" tries once more: a new
// database fails again (status 1); a session on an existing file added
// nothing, so its failed rewrite loses nothing (status 0, a note); the sync
// of the folder, which fails only once, is done then (status 0).
TEST(QuimbrelSaveSteps, FailedCallEndsInACleanFailedSave) {
  const std::string nothingLost = " (nothing was added in this session, so database.txt stays as it was)";
  struct Case {
    const char* fail;
    std::string message;
    bool inPlace;
  };
  const std::vector<Case> cases = {
      {"fsync:EIO", "quimbrel: database.txt: cannot save: Input/output error", false},
      {"fsync:ENOSPC", "quimbrel: database.txt: cannot save: No space left on device", false},
      {"rename:EIO", "quimbrel: database.txt: cannot save: Input/output error", false},
      {"linkat:EXDEV,fsync:EIO", "quimbrel: database.txt: cannot save: Input/output error", false},
      {"linkat:EXDEV,rename:EIO", "quimbrel: database.txt: cannot save: Input/output error", false},
      {"dirfsync:EIO", "quimbrel: database.txt: saved, but not synced to disk: Input/output error", true},
  };
  for (const Case& c : cases) {
    for (const Start& start : STARTS) {
      SCOPED_TRACE(std::string(c.fail) + ", " + start.name);
      const TempFolder folder;
      const std::string target = prepare(folder, start);

      const Traced traced = runTraced(folder, start.input, c.fail);

      const bool existing = start.before.has_value();
      EXPECT_EQ(traced.result.status, existing || c.inPlace ? 0 : 1);
      EXPECT_EQ(firstLine(traced.result.err), c.message + (existing && !c.inPlace ? nothingLost : ""));
      if (c.inPlace) {
        expectSaved(folder, start, target);
        continue;
      }
      EXPECT_EQ(folder.read(target), start.before);
      EXPECT_EQ(files(folder), start.before ? std::vector<std::string>{target} : std::vector<std::string>{})
          << "no temporary file is left";
    }
  }
}

}  // namespace
