// The new file of a save: the traits it takes over, and how it is made ready,
// with its sync failing or counted through SaveCalls.
#include "database/newFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "base/fileDescriptor.h"
#include "testFolder.h"

namespace {

// Counts the syncs, and fails them with EIO on request.
class CountedSyncs final : public SaveCalls {
 public:
  CountedSyncs() = default;
  CountedSyncs(const CountedSyncs&) = delete;
  CountedSyncs& operator=(const CountedSyncs&) = delete;
  CountedSyncs(CountedSyncs&&) = delete;
  CountedSyncs& operator=(CountedSyncs&&) = delete;
  ~CountedSyncs() override = default;

  int fsync(int fd) override {
    ++syncs;
    if (fail) {
      errno = EIO;
      return -1;
    }
    return SaveCalls::fsync(fd);
  }

  int syncs = 0;
  bool fail = false;
};

using NewFile = TestFolder;

TEST_F(NewFile, TraitsComeFromTheOldFileOrWhatAnAbsentOneWouldGet) {
  const FileDescriptor folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  writeFile(path("old"), "", 0640);
  ASSERT_EQ(::mkdir(path("folder").c_str(), 0755), 0);

  FileTraits traits;
  ASSERT_TRUE(traitsOf(folder.get(), "old", traits).isOk());
  EXPECT_EQ(traits.mode, 0640U);
  EXPECT_TRUE(traits.hasOwner);

  ASSERT_TRUE(traitsOf(folder.get(), "absent", traits).isOk());
  EXPECT_EQ(traits.mode, 0644U) << "0666 less the umask, 022";
  EXPECT_FALSE(traits.hasOwner);
  ASSERT_TRUE(traitsOf(folder.get(), "absent", traits, PRIVATE_TRAITS).isOk());
  EXPECT_EQ(traits.mode, 0600U);

  const Status folderFound = traitsOf(folder.get(), "folder", traits);
  EXPECT_EQ(folderFound.code(), Status::Code::failed);
  EXPECT_EQ(folderFound.systemError(), EISDIR);
  EXPECT_EQ(folderFound.message(), "") << "the caller words it";
}

// A file written ahead was synced then: it is synced again only where its
// traits have changed since. One written now always is, and a failed sync
// comes back with its errno.
TEST_F(NewFile, MadeReadyWithTheTraitsAndSynced) {
  const FileDescriptor folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  writeFile(path("old"), "", 0640);
  writeFile(path("new"), "", 0640);
  const FileDescriptor file(::open(path("new").c_str(), O_RDWR | O_CLOEXEC));
  FileTraits traits;
  ASSERT_TRUE(traitsOf(folder.get(), "old", traits).isOk());
  CountedSyncs calls;

  ASSERT_TRUE(makeReady(folder.get(), "old", file.get(), traits, calls, WrittenWhen::ahead).isOk());
  EXPECT_EQ(calls.syncs, 0) << "written ahead with the traits it has";

  ASSERT_EQ(::chmod(path("old").c_str(), 0604), 0);
  ASSERT_TRUE(traitsOf(folder.get(), "old", traits).isOk());
  ASSERT_TRUE(makeReady(folder.get(), "old", file.get(), traits, calls, WrittenWhen::ahead).isOk());
  EXPECT_EQ(calls.syncs, 1);
  EXPECT_EQ(permissions(path("new")), 0604U);

  ASSERT_TRUE(makeReady(folder.get(), "old", file.get(), traits, calls, WrittenWhen::now).isOk());
  EXPECT_EQ(calls.syncs, 2);

  calls.fail = true;
  const Status failed = makeReady(folder.get(), "old", file.get(), traits, calls, WrittenWhen::now);
  EXPECT_EQ(failed.code(), Status::Code::failed);
  EXPECT_EQ(failed.systemError(), EIO);
}

}  // namespace
