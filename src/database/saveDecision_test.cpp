#include "database/saveDecision.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/fileDescriptor.h"

namespace {

// Whether the file is taken for the one known, and whether its bytes had to
// be read to tell.
TEST(SaveDecisionUnchanged, ComparesTheBytesOnlyWhereTheIdentityCannotTell) {
  const std::string loaded = "1\nOld|L|s|D|2012|8\n";
  FileIdentity known;
  known.exists = true;
  known.device = 2049;
  known.inode = 12;
  known.size = static_cast<off_t>(loaded.size());
  known.modified = {1700000000, 0};
  known.changed = {1700000000, 0};
  const struct timespec sameSecond = {1700000000, 900000000};
  const struct timespec muchLater = {1700000100, 0};
  struct Case {
    const char* name;
    struct timespec seenAt;
    bool bytesHeld;
    std::string now;                // the file's bytes now
    void (*change)(FileIdentity&);  // its identity now, from the one known
    bool unchanged;
    bool read;
  };
  const auto same = [](FileIdentity&) {};
  const auto chmod = [](FileIdentity& f) { f.changed.tv_sec += 200; };
  const auto rewritten = [](FileIdentity& f) { f.modified.tv_nsec += 1; };
  const std::vector<Case> cases = {
      {"untouched long since", muchLater, true, loaded, same, true, false},
      {"changed long since", muchLater, true, "1\nNew|L|s|D|2012|8\n", rewritten, false, false},
      {"same bytes within the tick", sameSecond, true, loaded, same, true, true},
      {"rewritten within the tick", sameSecond, true, "1\nNew|L|s|D|2012|8\n", same, false, true},
      {"within the tick, bytes not held", sameSecond, false, loaded, same, false, false},
      {"only the time of change moved", muchLater, true, loaded, chmod, true, true},
      {"only the time of change moved, other bytes", muchLater, true, "1\nNew|L|s|D|2012|8\n", chmod, false,
       true},
      {"only the time of change moved, bytes not held", muchLater, false, loaded, chmod, false, false},
      {"two seconds before the load", {1700000002, 0}, true, "1\nNew|L|s|D|2012|8\n", same, false, true},
      // Past the coarsest tick a rewrite would have moved the times.
      {"three seconds before the load", {1700000003, 0}, true, "1\nNew|L|s|D|2012|8\n", same, true, false},
      {"gone", muchLater, true, loaded, [](FileIdentity& f) { f = FileIdentity{}; }, false, false},
  };
  std::string folder = "/tmp/quimbrel-decision.XXXXXX";
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::string path = folder + "/database.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      const FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
      ASSERT_TRUE(file.valid());
      ASSERT_EQ(::write(file.get(), c.now.data(), c.now.size()), static_cast<ssize_t>(c.now.size()));
    }
    KnownFile knownFile;
    knownFile.identity = known;
    knownFile.seenAt = c.seenAt;
    knownFile.bytes = c.bytesHeld ? loaded.data() : nullptr;
    FileIdentity now = known;
    c.change(now);
    bool read = false;
    FileDescriptor opened;
    const bool unchanged = unchangedSince(knownFile, now, [&] {
      read = true;
      opened = FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
      return opened.get();
    });
    EXPECT_EQ(unchanged, c.unchanged);
    EXPECT_EQ(read, c.read);
  }
  ::unlink(path.c_str());
  ::rmdir(folder.c_str());
}

TEST(SaveDecisionAction, WritesOnlyWhatTheFileLacks) {
  struct Case {
    bool unchanged;
    bool mirrored;
    std::int32_t additions;
    bool savedForm;
    SaveAction action;
  };
  const std::vector<Case> cases = {
      {true, true, 0, true, SaveAction::nothing}, {true, true, 0, false, SaveAction::write},
      {true, true, 2, true, SaveAction::write},   {false, true, 0, false, SaveAction::leaveAlone},
      {false, true, 1, true, SaveAction::merge},  {true, false, 0, true, SaveAction::leaveAlone},
      {true, false, 1, true, SaveAction::merge},  {false, false, 1, true, SaveAction::merge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.unchanged) + std::to_string(c.mirrored) + std::to_string(c.additions) +
                 std::to_string(c.savedForm));
    EXPECT_EQ(decideSave(c.unchanged, c.mirrored, c.additions, c.savedForm), c.action);
  }
}

}  // namespace
