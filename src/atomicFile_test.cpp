/*
 * Runs replaceFile() on real files in a scratch folder and checks what the disk then holds:
 * content, permission bits, links and the names in the folder. Tests replace files through
 * replaceWith(), then inspect them with helpers that make their own system calls. The fixture sets
 * a known umask before each test and restores the old one afterwards, because the umask belongs to
 * the whole process. Listing a folder is how a temporary file left behind would show.
 */
#include "atomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fileDescriptor.h"
#include "writer.h"

namespace {

// A fresh folder for each test, removed with everything in it afterwards.
class ReplaceFile : public ::testing::Test {
 protected:
  // mkdtemp() fills in the X's in place, so the pattern becomes the folder's name only once the
  // call has succeeded; until then folder_ stays empty and TearDown() removes nothing.
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "quimbrel_atomic_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    folder_ = pattern;
    oldMask_ = ::umask(022);
  }

  void TearDown() override {
    ::umask(oldMask_);
    if (!folder_.empty()) {
      removeAll(folder_);
    }
  }

  static void removeAll(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }

  // The names in 'folder', sorted, without "." and "..".
  static std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // With an error code the iterator does not throw: a folder that cannot be read gives an empty
    // list. The order of entries is unspecified, hence the sort.
    for (std::filesystem::directory_iterator entry(folder, error);
         !error && entry != std::filesystem::end(entry); entry.increment(error)) {
      names.push_back(entry->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string path(const std::string& name) const { return folder_ + "/" + name; }

  static void writeFile(const std::string& file, const std::string& content, mode_t mode) {
    FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    ASSERT_TRUE(fd.valid()) << file << ": " << std::strerror(errno);
    ASSERT_EQ(::write(fd.get(), content.data(), content.size()), static_cast<ssize_t>(content.size()));
    // open() cuts the mode by the umask: 0664 under 022 would come out as 0644. fchmod() sets it
    // exactly.
    ASSERT_EQ(::fchmod(fd.get(), mode), 0);
  }

  // Reads from the descriptor's current offset, and a read error ends the content just as the end
  // of the file does.
  static std::string readAll(int fd) {
    std::string content;
    std::array<char, 4096> buffer{};
    ssize_t count = 0;
    while ((count = ::read(fd, buffer.data(), buffer.size())) > 0) {
      content.append(buffer.data(), static_cast<std::size_t>(count));
    }
    return content;
  }

  static std::string readFile(const std::string& file) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    // The marker tells a file that cannot be opened from an empty one.
    return fd.valid() ? readAll(fd.get()) : "<missing>";
  }

  static mode_t permissions(const std::string& file) {
    struct stat status {};
    EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
    return status.st_mode & 07777;
  }

  static bool isLink(const std::string& file) {
    struct stat status {};
    // lstat() looks at the link itself, where stat() would follow it.
    return ::lstat(file.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
  }

  static std::string linkTarget(const std::string& link) {
    std::vector<char> buffer(4096);
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    // readlink() adds no terminating zero, so the length has to come from its result.
    return length < 0 ? "" : std::string(buffer.data(), static_cast<std::size_t>(length));
  }

  static Status replaceWith(const std::string& file, const std::string& content) {
    return replaceFile(file, [&content](Writer& out) { out.write(content); });
  }

  std::string folder_;
  mode_t oldMask_ = 0;
};

TEST_F(ReplaceFile, CreatesANewFileWithTheUmask) {
  struct Case {
    mode_t mask;
    mode_t mode;
  };
  // A new file gets 0666 less the mask: 027 takes write from the group and everything from others,
  // which leaves 0640.
  for (const Case c : {Case{022, 0644}, Case{077, 0600}, Case{0, 0666}, Case{027, 0640}}) {
    SCOPED_TRACE("umask " + std::to_string(c.mask));
    ::umask(c.mask);
    // Each mask needs a name of its own, since a file that already exists would pass on its old
    // mode. The number is decimal, so 022 gives "new18".
    const std::string file = path("new" + std::to_string(c.mask));
    const Status status = replaceWith(file, "2\nline\n");
    ASSERT_TRUE(status.isOk()) << status.message();
    EXPECT_EQ(readFile(file), "2\nline\n");
    EXPECT_EQ(permissions(file), c.mode);
  }
}

TEST_F(ReplaceFile, ReplacesContentAndKeepsPermissions) {
  // 0664 would shrink to 0644 if the umask were applied to a replaced file. 0444 can be replaced
  // because a rename needs write permission on the folder, not on the file.
  for (const mode_t mode : {0600, 0640, 0644, 0664, 0444}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    const std::string file = path("database.txt");
    writeFile(file, "old content that is longer than the new one\n", mode);
    const Status status = replaceWith(file, "new\n");
    ASSERT_TRUE(status.isOk()) << status.message();
    EXPECT_EQ(readFile(file), "new\n");
    EXPECT_EQ(permissions(file), mode);
    EXPECT_EQ(entries(folder_), std::vector<std::string>{"database.txt"});
    ::unlink(file.c_str());
  }
}

// The rename gives the name to a new file, while the descriptor opened before it still refers to
// the old one.
TEST_F(ReplaceFile, OldFileStaysWholeForAReaderWhoHasItOpen) {
  const std::string file = path("database.txt");
  writeFile(file, "old\n", 0644);
  FileDescriptor before(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(before.valid());
  ASSERT_TRUE(replaceWith(file, "new and different\n").isOk());
  EXPECT_EQ(readAll(before.get()), "old\n");
  EXPECT_EQ(readFile(file), "new and different\n");
}

TEST_F(ReplaceFile, WritesLargeContentWhole) {
  std::string content;
  // Three MiB is three times the buffer replaceFile() gives its writer, and the numbered lines
  // make a lost or repeated block show.
  for (int i = 0; content.size() < (std::size_t{3} << 20); ++i) {
    content += "line " + std::to_string(i) + "|some text|s|more text|2012|8\n";
  }
  const std::string file = path("database.txt");
  ASSERT_TRUE(replaceWith(file, content).isOk());
  EXPECT_EQ(readFile(file), content);
  ASSERT_TRUE(replaceWith(file, "").isOk());
  EXPECT_EQ(readFile(file), "");
}

TEST_F(ReplaceFile, SymbolicLinkStaysAndItsTargetIsReplaced) {
  ASSERT_EQ(::mkdir(path("a").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(path("b").c_str(), 0755), 0);
  writeFile(path("a/real.txt"), "old a\n", 0640);
  writeFile(path("b/real.txt"), "old b\n", 0600);
  struct Case {
    const char* name;
    std::string link;
    std::string target;  // as the link holds it
    std::string file;    // what it leads to
  };
  // The order matters: "chain" leads through "link", which the first case creates. A relative
  // target counts from the link's own folder, so "../b/real.txt" in a/up is looked up from a.
  const std::vector<Case> cases = {
      {"relative, same folder", path("a/link"), "real.txt", path("a/real.txt")},
      {"relative, other folder", path("a/up"), "../b/real.txt", path("b/real.txt")},
      {"absolute, other folder", path("a/abs"), path("b/real.txt"), path("b/real.txt")},
      {"link to a link", path("a/chain"), "link", path("a/real.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const mode_t mode = permissions(c.file);
    ASSERT_EQ(::symlink(c.target.c_str(), c.link.c_str()), 0);
    // The content differs per case because two cases end at the same file, and an earlier result
    // must not pass for a later one.
    const std::string content = std::string("through ") + c.name + "\n";
    const Status status = replaceWith(c.link, content);
    ASSERT_TRUE(status.isOk()) << status.message();
    EXPECT_TRUE(isLink(c.link));
    EXPECT_EQ(linkTarget(c.link), c.target);
    EXPECT_EQ(readFile(c.file), content);
    EXPECT_EQ(permissions(c.file), mode);
  }
  EXPECT_EQ(entries(path("a")), (std::vector<std::string>{"abs", "chain", "link", "real.txt", "up"}));
  EXPECT_EQ(entries(path("b")), std::vector<std::string>{"real.txt"});
}

// The missing target ends the search for links without an error, so the file is created in b,
// where the link points, with the mode of a new file.
TEST_F(ReplaceFile, DanglingLinkGetsItsTargetCreated) {
  ASSERT_EQ(::mkdir(path("b").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("b/missing.txt", path("link").c_str()), 0);
  const Status status = replaceWith(path("link"), "created\n");
  ASSERT_TRUE(status.isOk()) << status.message();
  EXPECT_TRUE(isLink(path("link")));
  EXPECT_EQ(readFile(path("b/missing.txt")), "created\n");
  EXPECT_EQ(permissions(path("b/missing.txt")), 0644);
  EXPECT_EQ(entries(path("b")), std::vector<std::string>{"missing.txt"});
}

TEST_F(ReplaceFile, FailureNamesThePathAndLeavesNoTemporaryFile) {
  ASSERT_EQ(::mkdir(path("folder").c_str(), 0755), 0);
  writeFile(path("folder/inside"), "kept\n", 0644);
  ASSERT_EQ(::symlink("loop2", path("loop1").c_str()), 0);
  ASSERT_EQ(::symlink("loop1", path("loop2").c_str()), 0);
  struct Case {
    const char* name;
    std::string file;
  };
  // The cases fail at different stages: a missing folder when it is opened, before any temporary
  // file exists; a folder in the way only at the rename, after the temporary file was written; a
  // loop while links are followed.
  const std::vector<Case> cases = {
      {"missing folder", path("nowhere/database.txt")},
      {"a folder in the way", path("folder")},
      {"links in a loop", path("loop1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Status status = replaceWith(c.file, "new\n");
    ASSERT_FALSE(status.isOk());
    // rfind() with position 0 can match only at the start, so this checks that the message begins
    // with the path.
    EXPECT_EQ(status.message().rfind(c.file + ": ", 0), 0U) << status.message();
    EXPECT_EQ(entries(folder_), (std::vector<std::string>{"folder", "loop1", "loop2"}));
    EXPECT_EQ(entries(path("folder")), std::vector<std::string>{"inside"});
    EXPECT_EQ(readFile(path("folder/inside")), "kept\n");
  }
}

}  // namespace
