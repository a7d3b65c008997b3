// End-to-end tests of what a save keeps of the file it replaces: its mode,
// its extended attributes, and the link that leads to it; and the mode a new
// database gets.

#include <sys/stat.h>
#include <sys/xattr.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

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

// Extended attributes of the file (access control lists are some) are set on
// the new file, whether it rewrites a file in another form or fills an empty
// file, which starts a new catalogue.
TEST(QuimbrelFileModeAndLinks, KeepsExtendedAttributes) {
  struct Case {
    const char* name;
    std::string before;
    std::string input;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"rewritten in the saved form", "1\nKayak|Bay|u|Paddle|2012|08\n", "q\n", "1\n" + recordLine("Kayak")},
      {"empty, an activity added", "", "2\nn\nCanoe\nBay\nu\nPaddle\n2012\n8\nq\n",
       "1\n" + recordLine("Canoe")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    folder.write("database.txt", c.before);
    const std::string path = folder.file("database.txt");
    if (::setxattr(path.c_str(), "user.origin", "kept", 4, 0) != 0) {
      GTEST_SKIP() << "no user attributes on this file system: " << std::strerror(errno);
    }

    const RunResult result = runProgram(folder.path(), c.input);

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err,
              c.before.empty()
                  ? "quimbrel: database.txt is empty: a new catalogue is started, as when there is no file\n"
                  : "");
    EXPECT_EQ(folder.read("database.txt"), c.after);
    std::array<char, 16> value{};
    const ssize_t size = ::getxattr(path.c_str(), "user.origin", value.data(), value.size());
    EXPECT_EQ(std::string(value.data(), size > 0 ? static_cast<std::size_t>(size) : 0), "kept");
  }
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
