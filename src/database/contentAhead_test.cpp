// The content written ahead: the file it hands over holds what its own
// snapshot held, whatever became of the caller's objects meanwhile.
#include "database/contentAhead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/fileDescriptor.h"
#include "base/writer.h"
#include "testFolder.h"

namespace {

using ContentWrittenAhead = TestFolder;

TEST_F(ContentWrittenAhead, HandsOverWhatItsSnapshotHeldWithTheOldFilesMode) {
  writeFile(path("database.txt"), "old\n", 0640);
  ContentAhead ahead;
  {
    // The caller's copy goes at once; the thread's share keeps the bytes.
    auto snapshot = std::make_shared<const std::string>(100000, 'x');
    ahead.start(path("database.txt"), [snapshot](Writer& out) { out.write(*snapshot); });
  }
  EXPECT_FALSE(ahead.take(path("other.txt")).valid()) << "written for another target";

  ContentAhead again;
  again.start(path("database.txt"), [](Writer& out) { out.write("new\n"); });
  const FileDescriptor file = again.take(path("database.txt"));
  if (again.unnamedFileRefused()) {
    GTEST_SKIP() << "the file system has no unnamed files";
  }
  ASSERT_TRUE(file.valid());
  ASSERT_EQ(::lseek(file.get(), 0, SEEK_SET), 0);
  EXPECT_EQ(readAll(file.get()), "new\n");
  struct stat status {};
  ASSERT_EQ(::fstat(file.get(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640U);
  EXPECT_EQ(status.st_nlink, 0U) << "unnamed until the save names it";
  EXPECT_FALSE(again.take(path("database.txt")).valid()) << "handed over once";
  EXPECT_EQ(entries(folder_), std::vector<std::string>{"database.txt"});
}

}  // namespace
