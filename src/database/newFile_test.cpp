// The new file of a save: the traits it takes over from the old one.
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

using NewFile = TestFolder;

TEST_F(NewFile, TraitsComeFromTheOldFileOrWhatAnAbsentOneWouldGet) {
  const FileDescriptor folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  writeFile(path("old"), "", 0640);
  ASSERT_EQ(::mkdir(path("folder").c_str(), 0755), 0);

  FileTraits traits;
  // The old file's 0640 differs from the 0644 an absent file gets below, so a default returned by
  // mistake would show.
  ASSERT_TRUE(traitsOf(folder.get(), "old", traits).isOk());
  EXPECT_EQ(traits.mode, 0640U);
  EXPECT_TRUE(traits.hasOwner);

  // The same traits are passed again: hasOwner is still true from the old file, so this call has
  // to clear it.
  ASSERT_TRUE(traitsOf(folder.get(), "absent", traits).isOk());
  EXPECT_EQ(traits.mode, 0644U) << "0666 less the umask, 022";
  EXPECT_FALSE(traits.hasOwner);

  // fstatat() succeeds on a folder, so EISDIR comes from the S_ISDIR check, not from errno.
  const Status folderFound = traitsOf(folder.get(), "folder", traits);
  EXPECT_EQ(folderFound.code(), Status::Code::failed);
  EXPECT_EQ(folderFound.systemError(), EISDIR);
  EXPECT_EQ(folderFound.message(), "") << "the caller words it";
}

}  // namespace
