// End-to-end tests of what a save keeps of the file it replaces: its mode,
// and the link that leads to it; and the mode a new database gets.

#include <sys/stat.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "fixtures.h"
#include "gtest/gtest.h"
#include "process.h"

namespace {

namespace fs = std::filesystem;

TEST(QuimbrelFileModeAndLinks, KeepsPermissionBitsAndLinks) {
  const TempFolder folder;
  fs::create_directory(folder.file("data"));
  folder.write("data/real.txt", "1\n" + recordLine("Kayak"));
  ASSERT_EQ(::chmod(folder.file("data/real.txt").c_str(), 0600), 0);
  fs::create_symlink("data/real.txt", folder.file("database.txt"));

  const RunResult result = runProgram(folder.path(), "q\n");

  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(fs::is_symlink(folder.file("database.txt")));
  EXPECT_EQ(fs::read_symlink(folder.file("database.txt")), "data/real.txt");
  EXPECT_EQ(folder.read("data/real.txt"), "1\n" + recordLine("Kayak"));
  struct stat status {};
  ASSERT_EQ(::stat(folder.file("data/real.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600U);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.file("data")), fs::directory_iterator()), 1)
      << "no temporary file is left beside the target";
}

TEST(QuimbrelFileModeAndLinks, NewDatabaseGetsTheUmaskMode) {
  const TempFolder folder;
  const mode_t old = ::umask(027);
  const RunResult result = runProgram(folder.path(), "0\nq\n");
  ::umask(old);

  EXPECT_EQ(result.status, 0);
  struct stat status {};
  ASSERT_EQ(::stat(folder.file("database.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640U);
}

}  // namespace
