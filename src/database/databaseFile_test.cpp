// The database file's load and save policy, on records of the test's own and
// with the save's system calls failing through SaveCalls.
#include "database/databaseFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "base/writer.h"
#include "database/databaseReader.h"
#include "database/folderLock.h"
#include "testFolder.h"

namespace {

// Records as lines of their own.
class TestRecords final : public RecordStore {
 public:
  TestRecords() = default;
  TestRecords(const TestRecords&) = delete;
  TestRecords& operator=(const TestRecords&) = delete;
  TestRecords(TestRecords&&) = delete;
  TestRecords& operator=(TestRecords&&) = delete;
  ~TestRecords() override = default;

  void add(const std::string& line) { lines_->push_back(std::make_unique<std::string>(line)); }

  std::int32_t numRecords() const override { return static_cast<std::int32_t>(lines_->size()); }
  std::shared_ptr<const void> lineMemory() const override { return lines_; }
  std::string_view recordLine(std::size_t slot) const override { return *(*lines_)[slot]; }
  bool lineAsInFile(std::size_t /*slot*/) const override { return false; }
  char* fileBlock(std::size_t size) override {
    block_.assign(size, '\0');
    return block_.data();
  }
  void reserveRecords(std::size_t count) override { lines_->reserve(count); }
  Status loadRecord(DatabaseReader& file) override {
    std::string line;
    Status status = readLine(file, line);
    if (status.isOk()) {
      add(line);
    }
    return status;
  }
  Status copyRecord(DatabaseReader& file, Writer& out) const override {
    std::string line;
    Status status = readLine(file, line);
    out.write(line);
    return status;
  }

 private:
  static Status readLine(DatabaseReader& file, std::string& line) {
    RecordFields fields;
    Status status = file.readRecord(fields);
    line = std::string(fields.title) + "|" + std::string(fields.location) + "|" + fields.season + "|" +
           std::string(fields.description) + "|" + std::to_string(fields.year) + "|" +
           std::to_string(fields.month) + "\n";
    return status;
  }

  std::shared_ptr<std::vector<std::unique_ptr<std::string>>> lines_ =
      std::make_shared<std::vector<std::unique_ptr<std::string>>>();
  std::string block_;
};

// Fails the sync of a folder or of a file, or every rename, with EIO.
class FaultyCalls final : public SaveCalls {
 public:
  FaultyCalls() = default;
  FaultyCalls(const FaultyCalls&) = delete;
  FaultyCalls& operator=(const FaultyCalls&) = delete;
  FaultyCalls(FaultyCalls&&) = delete;
  FaultyCalls& operator=(FaultyCalls&&) = delete;
  ~FaultyCalls() override = default;

  int fsync(int fd) override {
    struct stat status {};
    if ((failFolderSync || failFileSync) && ::fstat(fd, &status) == 0 &&
        (S_ISDIR(status.st_mode) ? failFolderSync : failFileSync)) {
      errno = EIO;
      return -1;
    }
    return SaveCalls::fsync(fd);
  }
  int renameat(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) override {
    if (failRename) {
      errno = EIO;
      return -1;
    }
    return SaveCalls::renameat(fromFolder, from, toFolder, to, flags);
  }

  bool failFolderSync = false;
  // Read by the thread that writes ahead: set before the load.
  bool failFileSync = false;
  bool failRename = false;
};

// Works in the test's folder, where the database file is looked for.
class DatabaseFilePolicy : public TestFolder {
 protected:
  void SetUp() override {
    TestFolder::SetUp();
    ASSERT_EQ(::chdir(folder_.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(::chdir("/"), 0);
    TestFolder::TearDown();
  }

  TestRecords records_;
  FaultyCalls calls_;
  DatabaseFile file_{records_, calls_};
  PlainLockWait wait_;
};

TEST_F(DatabaseFilePolicy, LoadSaysWhatItFound) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
    bool found;
    bool empty;
    std::int32_t count;  // -1: no count read
    bool ok;
  };
  const std::vector<Case> cases = {
      {"no file", nullptr, false, false, -1, true},
      {"an empty file", "", false, true, -1, true},
      {"two records", "2\nA|B|s|C|1|2\nD|E|u|F|3|4\n", true, false, 2, true},
      {"a broken record", "2\nA|B|s|C|1|2\nD|E\n", true, false, 2, false},
      {"a broken count", "two\n", true, false, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink("database.txt");
    if (c.content != nullptr) {
      writeFile(path("database.txt"), c.content, 0644);
    }
    TestRecords loaded;
    DatabaseFile database(loaded);
    DatabaseLoad found;
    EXPECT_EQ(database.load("database.txt", FILE_BLOCK_MAX, found).isOk(), c.ok);
    EXPECT_EQ(found.found, c.found);
    EXPECT_EQ(found.empty, c.empty);
    EXPECT_EQ(found.count.value_or(-1), c.count);
    if (c.ok) {
      EXPECT_EQ(loaded.numRecords(), std::max(c.count, 0));
      EXPECT_EQ(database.known().identity.exists, c.content != nullptr);
      EXPECT_EQ(database.known().numUnsaved(loaded.numRecords()), 0);
    }
  }
}

// A failed save that had nothing to lose leaves the file as it was, and is no
// error; one with additions is, and they stay unsaved.
TEST_F(DatabaseFilePolicy, FailedRenameIsAnErrorOnlyWithSomethingToLose) {
  // In another form than the saved one, so that a save rewrites it.
  const std::string old = "1\nA|B|s|C|2012|08\n";
  writeFile(path("database.txt"), old, 0644);
  DatabaseLoad found;
  ASSERT_TRUE(file_.load("database.txt", FILE_BLOCK_MAX, found).isOk());
  calls_.failRename = true;
  SaveOutcome outcome;
  Status saved = file_.save(outcome, wait_);
  ASSERT_TRUE(saved.isOk()) << saved.message();
  EXPECT_EQ(outcome.kind, SaveOutcome::Kind::notRewritten);
  EXPECT_EQ(outcome.note, "database.txt: cannot save: Input/output error");
  EXPECT_EQ(readFile(path("database.txt")), old);

  records_.add("G|H|w|I|5|6\n");
  outcome = SaveOutcome{};
  saved = file_.save(outcome, wait_);
  EXPECT_EQ(saved.code(), Status::Code::failed);
  EXPECT_EQ(saved.systemError(), EIO);
  EXPECT_EQ(saved.message(), "database.txt: cannot save: Input/output error");
  EXPECT_EQ(file_.known().numUnsaved(records_.numRecords()), 1);
  EXPECT_EQ(readFile(path("database.txt")), old);
  EXPECT_EQ(entries(folder_), std::vector<std::string>{"database.txt"});
}

// The content written ahead at load is the file as loaded: once a record has
// been added, the save writes the records it holds now.
TEST_F(DatabaseFilePolicy, RecordAddedAfterTheLoadIsNotLostToTheContentWrittenAhead) {
  // In another form than the saved one, so that the load starts writing ahead.
  writeFile(path("database.txt"), "1\nA|B|s|C|2012|08\n", 0644);
  DatabaseLoad found;
  ASSERT_TRUE(file_.load("database.txt", FILE_BLOCK_MAX, found).isOk());
  records_.add("G|H|w|I|5|6\n");
  SaveOutcome outcome;
  const Status saved = file_.save(outcome, wait_);
  ASSERT_TRUE(saved.isOk()) << saved.message();
  EXPECT_EQ(readFile(path("database.txt")), "2\nA|B|s|C|2012|8\nG|H|w|I|5|6\n");
  EXPECT_EQ(file_.known().numUnsaved(records_.numRecords()), 0);
}

// The content written ahead is synced through the same calls as the save's
// own: a file that cannot be synced is never put in place, however written.
TEST_F(DatabaseFilePolicy, FileThatCannotBeSyncedIsNotPutInPlaceWhenWrittenAhead) {
  // In another form than the saved one, so that the load starts writing ahead.
  const std::string old = "1\nA|B|s|C|2012|08\n";
  writeFile(path("database.txt"), old, 0644);
  calls_.failFileSync = true;
  DatabaseLoad found;
  ASSERT_TRUE(file_.load("database.txt", FILE_BLOCK_MAX, found).isOk());
  SaveOutcome outcome;
  const Status saved = file_.save(outcome, wait_);
  ASSERT_TRUE(saved.isOk()) << saved.message();
  EXPECT_EQ(outcome.kind, SaveOutcome::Kind::notRewritten);
  EXPECT_EQ(outcome.note, "database.txt: cannot save: Input/output error");
  EXPECT_EQ(readFile(path("database.txt")), old);
  EXPECT_EQ(entries(folder_), std::vector<std::string>{"database.txt"});
}

// A file put in place whose folder could not be synced is not yet safe: its
// records stay unsaved until a later save syncs the folder, without writing.
TEST_F(DatabaseFilePolicy, UnsyncedFolderIsSyncedByTheNextSave) {
  records_.add("A|B|s|C|1|2\n");
  calls_.failFolderSync = true;
  SaveOutcome outcome;
  const Status saved = file_.save(outcome, wait_);
  EXPECT_EQ(saved.message(), "database.txt: saved, but not synced to disk: Input/output error");
  EXPECT_EQ(readFile(path("database.txt")), "1\nA|B|s|C|1|2\n");
  EXPECT_EQ(file_.known().numUnsaved(records_.numRecords()), 1);

  calls_.failFolderSync = false;
  calls_.failRename = true;  // nothing is renamed again
  outcome = SaveOutcome{};
  const Status again = file_.save(outcome, wait_);
  ASSERT_TRUE(again.isOk()) << again.message();
  EXPECT_EQ(file_.known().numUnsaved(records_.numRecords()), 0);
  EXPECT_EQ(readFile(path("database.txt")), "1\nA|B|s|C|1|2\n");
}

// A save given up in the lock's wait is the user's choice: never taken for a
// rewrite that lost nothing, whatever the catalogue holds.
TEST_F(DatabaseFilePolicy, SaveGivenUpInTheLockWaitKeepsItsCode) {
  const std::string old = "1\nA|B|s|C|2012|08\n";
  writeFile(path("database.txt"), old, 0644);
  DatabaseLoad found;
  ASSERT_TRUE(file_.load("database.txt", FILE_BLOCK_MAX, found).isOk());
  const FileDescriptor held(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
  LockWait cancelling = PlainLockWait();
  cancelling.pause = [](int /*milliseconds*/) { return Status::error(Status::Code::cancelled, ""); };
  SaveOutcome outcome;
  const Status saved = file_.save(outcome, cancelling);
  EXPECT_EQ(saved.code(), Status::Code::cancelled);
  // Passed on as the wait gave it up: its caller words it.
  EXPECT_EQ(saved.message(), "");
  EXPECT_NE(outcome.kind, SaveOutcome::Kind::notRewritten);
  EXPECT_EQ(readFile(path("database.txt")), old);
}

}  // namespace
