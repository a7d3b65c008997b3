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
      // FAT keeps no time of change: a copy that sets the modification time
      // back (cp -p) shows only in the bytes.
      {"no time of change, other bytes", muchLater, true, "1\nNew|L|s|D|2012|8\n",
       [](FileIdentity& f) { f.changeTimes = ChangeTimes::none; }, false, true},
      {"no time of change, same bytes", muchLater, true, loaded,
       [](FileIdentity& f) { f.changeTimes = ChangeTimes::none; }, true, true},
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

// Whether the identity alone can tell a later rewrite, by how the file
// system dates changes and how long before the load the file last changed.
TEST(SaveDecisionUnchanged, TrustsTheTimesOnlyPastTheFileSystemsTick) {
  const struct timespec seenAt = {1700000100, 50000000};
  struct Case {
    const char* name;
    ChangeTimes changeTimes;
    struct timespec changed;  // the time of change; the modification time is the same
    bool mayHide;
  };
  const std::vector<Case> cases = {
      {"local, a second before", ChangeTimes::local, {1700000099, 50000001}, false},
      {"local, just past its tick", ChangeTimes::local, {1700000099, 949999999}, false},
      {"local, within its tick", ChangeTimes::local, {1700000099, 950000001}, true},
      {"local, at the load", ChangeTimes::local, {1700000100, 50000000}, true},
      {"local, after the load", ChangeTimes::local, {1700000200, 1}, true},
      // An ext2 or ext3 with small inodes reads as ext4, but keeps seconds.
      {"local, whole seconds", ChangeTimes::local, {1700000099, 0}, true},
      {"local, whole seconds, long before", ChangeTimes::local, {1700000097, 0}, false},
      {"coarse, a second before", ChangeTimes::coarse, {1700000099, 50000001}, true},
      {"coarse, past two seconds", ChangeTimes::coarse, {1700000097, 50000000}, false},
      {"no time of change, long before", ChangeTimes::none, {1600000000, 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileIdentity identity;
    identity.exists = true;
    identity.size = 19;
    identity.changeTimes = c.changeTimes;
    identity.modified = c.changed;
    identity.changed = c.changed;
    EXPECT_EQ(mayHideAChange(identity, seenAt), c.mayHide);
    // A modification time set ahead may hide one too.
    identity.modified = {1700000300, 0};
    identity.changed = {1600000000, 1};
    EXPECT_TRUE(mayHideAChange(identity, seenAt));
  }
}

// A file loaded as empty whose size still reads 0, with its times as they
// were long since: only reading tells whether it now holds bytes (a file in
// /proc or on some FUSE file systems, whose size always reads 0).
TEST(SaveDecisionUnchanged, AFileOfSizeZeroIsRead) {
  std::string folder = "/tmp/quimbrel-decision.XXXXXX";
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::string path = folder + "/database.txt";
  for (const std::string& now : {std::string(), std::string("1\nNew|L|s|D|2012|8\n")}) {
    SCOPED_TRACE(now.empty() ? "still empty" : "holds bytes");
    {
      const FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
      ASSERT_TRUE(file.valid());
      ASSERT_EQ(::write(file.get(), now.data(), now.size()), static_cast<ssize_t>(now.size()));
    }
    KnownFile known;
    known.identity.exists = true;
    known.identity.inode = 12;
    known.identity.modified = {1700000000, 0};
    known.identity.changed = {1700000000, 0};
    known.seenAt = {1700000100, 0};
    known.bytes = "";
    bool read = false;
    FileDescriptor opened;
    const bool unchanged = unchangedSince(known, known.identity, [&] {
      read = true;
      opened = FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
      return opened.get();
    });
    EXPECT_TRUE(read);
    EXPECT_EQ(unchanged, now.empty());
  }
  ::unlink(path.c_str());
  ::rmdir(folder.c_str());
}

// The file known, as a save of this session leaves it: bytes not held.
KnownFile savedFile(std::int32_t numInFile) {
  KnownFile known;
  known.identity.exists = true;
  known.identity.device = 2049;
  known.identity.inode = 12;
  known.identity.size = 100;
  known.identity.modified = {1700000000, 0};
  known.identity.changed = {1700000000, 0};
  known.seenAt = {1700000100, 0};
  known.numInFile = numInFile;
  known.numDurable = numInFile;
  known.inSavedForm = true;
  return known;
}

// The identity of the file after another program replaced it.
FileIdentity replaced(FileIdentity identity) {
  identity.inode += 1;
  return identity;
}

TEST(SaveDecisionAction, WritesOnlyWhatTheFileLacks) {
  using Kind = SaveOutcome::Kind;
  struct Case {
    const char* name;
    bool unchanged;
    bool holdsWholeFile;
    std::int32_t added;  // records the file lacks
    bool inSavedForm;
    bool folderUnsynced;
    bool moved;      // the identity now is not the one known
    bool bytesHeld;  // the catalogue holds the file as it read it
    SaveAction action;
    Kind outcome;
    bool syncFolder;
  };
  const std::vector<Case> cases = {
      {"saved form, nothing added", true, true, 0, true, false, false, false, SaveAction::nothing,
       Kind::alreadySaved, false},
      {"another form, nothing added", true, true, 0, false, false, false, false, SaveAction::write,
       Kind::written, false},
      {"added", true, true, 2, true, false, false, false, SaveAction::write, Kind::written, false},
      {"changed, nothing added", false, true, 0, false, false, true, false, SaveAction::leaveAlone,
       Kind::leftToOthers, false},
      {"changed, added", false, true, 1, true, false, true, false, SaveAction::merge, Kind::merged, false},
      {"after a merge, nothing added", true, false, 0, true, false, false, false, SaveAction::leaveAlone,
       Kind::alreadySaved, false},
      {"after a merge, added", true, false, 1, true, false, false, false, SaveAction::merge, Kind::merged,
       false},
      {"changed after a merge, added", false, false, 1, true, false, true, false, SaveAction::merge,
       Kind::merged, false},
      // A file this session put in place within the tick: its identity cannot
      // tell, and no bytes are held to compare.
      {"own file, identity cannot tell", false, true, 1, true, false, false, false, SaveAction::merge,
       Kind::written, false},
      {"loaded file rewritten within the tick", false, true, 1, true, false, false, true, SaveAction::merge,
       Kind::merged, false},
      {"folder unsynced, nothing added", true, true, 0, true, true, false, false, SaveAction::nothing,
       Kind::alreadySaved, true},
      {"folder unsynced, changed", false, true, 0, true, true, true, false, SaveAction::leaveAlone,
       Kind::leftToOthers, true},
      {"folder unsynced, added", true, true, 1, true, true, false, false, SaveAction::write, Kind::written,
       false},
  };
  const std::string bytes(100, 'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KnownFile known = savedFile(3);
    known.holdsWholeFile = c.holdsWholeFile;
    known.inSavedForm = c.inSavedForm;
    known.folderUnsynced = c.folderUnsynced;
    known.bytes = c.bytesHeld ? bytes.data() : nullptr;
    const FileIdentity now = c.moved ? replaced(known.identity) : known.identity;
    const SaveDecision decision = decideSave(known, 3 + c.added, now, c.unchanged);
    EXPECT_EQ(decision.action, c.action);
    EXPECT_EQ(decision.outcome, c.outcome);
    EXPECT_EQ(decision.syncFolder, c.syncFolder);
  }
}

// One catalogue through several saves: what each leaves known decides the
// next, and tells what a failed save would lose.
TEST(SaveDecisionState, FollowsTheSavesOfASession) {
  // Loaded: 2 records, not in the saved form, the bytes held.
  const std::string bytes(100, 'x');
  KnownFile known = savedFile(2);
  known.inSavedForm = false;
  known.bytes = bytes.data();
  EXPECT_TRUE(known.nothingToLose(2));
  EXPECT_FALSE(known.nothingToLose(3));

  // One added, written whole; the folder's sync fails.
  SaveDecision decision = decideSave(known, 3, known.identity, true);
  ASSERT_EQ(decision.action, SaveAction::write);
  const FileIdentity written = replaced(known.identity);
  const struct timespec later = {1700000200, 0};
  known.notePlaced(decision, 3, false, written, later);
  EXPECT_EQ(known.identity, written);
  EXPECT_EQ(known.seenAt.tv_sec, later.tv_sec);
  EXPECT_EQ(known.bytes, nullptr);
  EXPECT_EQ(known.numNotInFile(3), 0);
  EXPECT_EQ(known.numUnsaved(3), 1);
  EXPECT_FALSE(known.nothingToLose(3));
  EXPECT_TRUE(known.inSavedForm);
  EXPECT_TRUE(known.holdsWholeFile);

  // Saved again with nothing added: only the folder is synced.
  decision = decideSave(known, 3, written, true);
  EXPECT_EQ(decision.action, SaveAction::nothing);
  ASSERT_TRUE(decision.syncFolder);
  known.noteSynced();
  EXPECT_EQ(known.numUnsaved(3), 0);
  EXPECT_TRUE(known.nothingToLose(3));
  EXPECT_FALSE(decideSave(known, 3, written, true).syncFolder);

  // Another program replaced the file; one more added: merged after its
  // records, synced.
  const FileIdentity theirs = replaced(written);
  decision = decideSave(known, 4, theirs, false);
  ASSERT_EQ(decision.action, SaveAction::merge);
  EXPECT_EQ(decision.outcome, SaveOutcome::Kind::merged);
  const FileIdentity merged = replaced(theirs);
  known.notePlaced(decision, 4, true, merged, later);
  EXPECT_FALSE(known.holdsWholeFile);
  EXPECT_EQ(known.numNotInFile(4), 0);
  EXPECT_EQ(known.numUnsaved(4), 0);

  // The file holds more than the catalogue: left alone, or merged into again.
  EXPECT_EQ(decideSave(known, 4, merged, true).action, SaveAction::leaveAlone);
  decision = decideSave(known, 5, merged, true);
  EXPECT_EQ(decision.action, SaveAction::merge);
  EXPECT_EQ(decision.outcome, SaveOutcome::Kind::merged);

  // Put in place, but its identity could not be had: the one known stays.
  known.notePlaced(decision, 5, true, std::nullopt, {1700000300, 0});
  EXPECT_EQ(known.identity, merged);
  EXPECT_EQ(known.seenAt.tv_sec, later.tv_sec);
  EXPECT_EQ(known.numNotInFile(5), 0);
}

TEST(SaveDecisionState, ANewDatabaseHasSomethingToLose) {
  const KnownFile known;
  EXPECT_FALSE(known.nothingToLose(0));
  EXPECT_EQ(known.numUnsaved(2), 2);
  // Nothing there, nothing known: the catalogue is written, even empty.
  EXPECT_EQ(decideSave(known, 0, FileIdentity{}, true).action, SaveAction::write);
}

}  // namespace
