#include "database/saveDecision.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/fileDescriptor.h"

namespace {

// Whether the file is taken for the one known, and whether its bytes were
// read to tell: always, while its identity is the one known, since neither
// its size nor its times show a change made through a memory map, or one
// that set the times back.
TEST(SaveDecisionUnchanged, ComparesTheBytesWheneverTheIdentityIsTheSame) {
  const std::string loaded = "1\nOld|L|s|D|2012|8\n";
  const std::string other = "1\nNew|L|s|D|2012|8\n";
  FileIdentity known;
  known.exists = true;
  known.device = 2049;
  known.inode = 12;
  known.size = static_cast<off_t>(loaded.size());
  known.modified = {1700000000, 0};
  known.changed = {1700000000, 0};
  struct Case {
    const char* name;
    bool holdsWholeFile;
    std::string now;                // the file's bytes now
    void (*change)(FileIdentity&);  // its identity now, from the one known
    bool unchanged;
    bool read;
  };
  const auto same = [](FileIdentity&) {};
  const auto chmod = [](FileIdentity& f) { f.changed.tv_sec += 200; };
  const auto rewritten = [](FileIdentity& f) { f.modified.tv_nsec += 1; };
  const std::vector<Case> cases = {
      {"untouched", true, loaded, same, true, true},
      {"changed through a map, times as they were", true, other, same, false, true},
      {"rewritten, times moved", true, other, rewritten, false, false},
      {"only the time of change moved", true, loaded, chmod, true, true},
      {"only the time of change moved, other bytes", true, other, chmod, false, true},
      {"gone", true, loaded, [](FileIdentity& f) { f = FileIdentity{}; }, false, false},
      {"not held whole, same identity", false, other, same, true, false},
      {"not held whole, time of change moved", false, loaded, chmod, false, false},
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
    knownFile.holdsWholeFile = c.holdsWholeFile;
    FileIdentity now = known;
    c.change(now);
    bool read = false;
    const bool unchanged = unchangedSince(knownFile, now, [&] {
      read = true;
      const FileDescriptor opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
      bool given = false;
      return holdsExactly(opened.get(), [&]() -> std::string_view {
        const bool first = !given;
        given = true;
        return first ? std::string_view(loaded) : std::string_view();
      });
    });
    EXPECT_EQ(unchanged, c.unchanged);
    EXPECT_EQ(read, c.read);
  }
  ::unlink(path.c_str());
  ::rmdir(folder.c_str());
}

// The comparison holds the file to every piece, and to its end.
TEST(SaveDecisionUnchanged, HoldsExactlyTheWholeFile) {
  std::string folder = "/tmp/quimbrel-decision.XXXXXX";
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::string path = folder + "/database.txt";
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> pieces;
    bool same;
  };
  const std::vector<Case> cases = {
      {"empty, no pieces", "", {}, true},
      {"empty, a piece", "", {"1\n"}, false},
      {"the pieces", "1\nA|B|s|C|1|2\n", {"1\n", "A|B|s|C|1|2\n"}, true},
      {"a prefix", "1\nA|B|s|C|1|2\n", {"1\n", "A|B|s|C|1|"}, false},
      {"more than the file", "1\nA|B|s|C|1|2\n", {"1\n", "A|B|s|C|1|2\n", "x"}, false},
      {"one byte other", "1\nA|B|s|C|1|2\n", {"1\n", "A|B|u|C|1|2\n"}, false},
      {"larger than a block",
       std::string(200000, 'x'),
       {std::string(100000, 'x'), std::string(100000, 'x')},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      const FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
      ASSERT_TRUE(file.valid());
      ASSERT_EQ(::write(file.get(), c.file.data(), c.file.size()), static_cast<ssize_t>(c.file.size()));
    }
    const FileDescriptor opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::size_t next = 0;
    EXPECT_EQ(holdsExactly(opened.get(),
                           [&]() -> std::string_view {
                             return next < c.pieces.size() ? std::string_view(c.pieces[next++])
                                                           : std::string_view();
                           }),
              c.same);
  }
  EXPECT_FALSE(holdsExactly(-1, [] { return std::string_view(); }));
  ::unlink(path.c_str());
  ::rmdir(folder.c_str());
}

// The file known, as a save of this session leaves it.
KnownFile savedFile(std::int32_t numInFile) {
  KnownFile known;
  known.identity.exists = true;
  known.identity.device = 2049;
  known.identity.inode = 12;
  known.identity.size = 100;
  known.identity.modified = {1700000000, 0};
  known.identity.changed = {1700000000, 0};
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
    SaveAction action;
    Kind outcome;
    bool syncFolder;
  };
  const std::vector<Case> cases = {
      {"saved form, nothing added", true, true, 0, true, false, SaveAction::nothing, Kind::alreadySaved,
       false},
      {"another form, nothing added", true, true, 0, false, false, SaveAction::write, Kind::written, false},
      {"added", true, true, 2, true, false, SaveAction::write, Kind::written, false},
      {"changed, nothing added", false, true, 0, false, false, SaveAction::leaveAlone, Kind::leftToOthers,
       false},
      {"changed, added", false, true, 1, true, false, SaveAction::merge, Kind::merged, false},
      {"after a merge, nothing added", true, false, 0, true, false, SaveAction::leaveAlone,
       Kind::alreadySaved, false},
      {"after a merge, added", true, false, 1, true, false, SaveAction::merge, Kind::merged, false},
      {"changed after a merge, added", false, false, 1, true, false, SaveAction::merge, Kind::merged, false},
      // Found changed only by its bytes, times as they were.
      {"own file, bytes changed", false, true, 1, true, false, SaveAction::merge, Kind::merged, false},
      {"loaded file, bytes changed", false, true, 1, true, false, SaveAction::merge, Kind::merged, false},
      {"folder unsynced, nothing added", true, true, 0, true, true, SaveAction::nothing, Kind::alreadySaved,
       true},
      {"folder unsynced, changed", false, true, 0, true, true, SaveAction::leaveAlone, Kind::leftToOthers,
       true},
      {"folder unsynced, added", true, true, 1, true, true, SaveAction::write, Kind::written, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KnownFile known = savedFile(3);
    known.holdsWholeFile = c.holdsWholeFile;
    known.inSavedForm = c.inSavedForm;
    known.folderUnsynced = c.folderUnsynced;
    const SaveDecision decision = decideSave(known, 3 + c.added, c.unchanged);
    EXPECT_EQ(decision.action, c.action);
    EXPECT_EQ(decision.outcome, c.outcome);
    EXPECT_EQ(decision.syncFolder, c.syncFolder);
  }
}

// One catalogue through several saves: what each leaves known decides the
// next, and tells what a failed save would lose.
TEST(SaveDecisionState, FollowsTheSavesOfASession) {
  // Loaded: 2 records, not in the saved form.
  KnownFile known = savedFile(2);
  known.inSavedForm = false;
  EXPECT_TRUE(known.nothingToLose(2));
  EXPECT_FALSE(known.nothingToLose(3));

  // One added, written whole; the folder's sync fails.
  SaveDecision decision = decideSave(known, 3, true);
  ASSERT_EQ(decision.action, SaveAction::write);
  const FileIdentity written = replaced(known.identity);
  known.notePlaced(decision, 3, false, written);
  EXPECT_EQ(known.identity, written);
  EXPECT_TRUE(known.loadedBytes.empty());
  EXPECT_EQ(known.numNotInFile(3), 0);
  EXPECT_EQ(known.numUnsaved(3), 1);
  EXPECT_FALSE(known.nothingToLose(3));
  EXPECT_TRUE(known.inSavedForm);
  EXPECT_TRUE(known.holdsWholeFile);

  // Saved again with nothing added: only the folder is synced.
  decision = decideSave(known, 3, true);
  EXPECT_EQ(decision.action, SaveAction::nothing);
  ASSERT_TRUE(decision.syncFolder);
  known.noteSynced();
  EXPECT_EQ(known.numUnsaved(3), 0);
  EXPECT_TRUE(known.nothingToLose(3));
  EXPECT_FALSE(decideSave(known, 3, true).syncFolder);

  // Another program replaced the file; one more added: merged after its
  // records, synced.
  const FileIdentity theirs = replaced(written);
  decision = decideSave(known, 4, false);
  ASSERT_EQ(decision.action, SaveAction::merge);
  EXPECT_EQ(decision.outcome, SaveOutcome::Kind::merged);
  const FileIdentity merged = replaced(theirs);
  known.notePlaced(decision, 4, true, merged);
  EXPECT_FALSE(known.holdsWholeFile);
  EXPECT_EQ(known.numNotInFile(4), 0);
  EXPECT_EQ(known.numUnsaved(4), 0);

  // The file holds more than the catalogue: left alone, or merged into again.
  EXPECT_EQ(decideSave(known, 4, true).action, SaveAction::leaveAlone);
  decision = decideSave(known, 5, true);
  EXPECT_EQ(decision.action, SaveAction::merge);
  EXPECT_EQ(decision.outcome, SaveOutcome::Kind::merged);

  // Put in place, but its identity could not be had: the one known stays.
  known.notePlaced(decision, 5, true, std::nullopt);
  EXPECT_EQ(known.identity, merged);
  EXPECT_EQ(known.numNotInFile(5), 0);
}

TEST(SaveDecisionState, ANewDatabaseHasSomethingToLose) {
  const KnownFile known;
  EXPECT_FALSE(known.nothingToLose(0));
  EXPECT_EQ(known.numUnsaved(2), 2);
  // Nothing there, nothing known: the catalogue is written, even empty.
  EXPECT_EQ(decideSave(known, 0, true).action, SaveAction::write);
}

}  // namespace
