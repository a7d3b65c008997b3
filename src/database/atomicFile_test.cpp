/*
 * Runs the saving code against real files, folders, links and locks in a temporary folder, and
 * checks what is left on disk. The first tests replace a file through replaceFile and compare its
 * content, mode, owner and folder listing, so that a stray temporary file shows up as an extra
 * name. The later ones hold a SaveTarget open themselves, to see which folder it locks and for how
 * long, and how the FileIdentity it reports changes. The umask is process-wide state that the
 * tests share, so the fixture fixes it before each test and puts it back after.
 */
#include "database/atomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/fileDescriptor.h"
#include "base/writer.h"

namespace {

// A fresh folder for each test, removed with everything in it afterwards.
class ReplaceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's in place, so it needs the string's own buffer.
    // folder_ is set only once that has worked: if it stays empty, TearDown has nothing to remove.
    std::string pattern = ::testing::TempDir() + "quimbrel_atomic_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    folder_ = pattern;
    // A fixed mask makes the modes expected below independent of the shell that starts the tests:
    // a new file gets 0666 less 022, which is 0644.
    oldMask_ = ::umask(022);
  }

  void TearDown() override {
    ::umask(oldMask_);
    if (!folder_.empty()) {
      removeAll(folder_);
    }
  }

  static void removeAll(const std::string& path) {
    // The overload with an error code does not throw for a file system error, so a failed clean-up
    // does not end the test run. Symbolic links are removed themselves, not followed, so links in
    // a loop do no harm here.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }

  // The names in 'folder', sorted, without "." and "..".
  static std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error);
         !error && entry != std::filesystem::end(entry); entry.increment(error)) {
      names.push_back(entry->path().filename().string());
    }
    // A directory is listed in no particular order; sorting lets the tests compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // The name may hold slashes: path("a/link") is a file in the subfolder "a", which the test must
  // have made first.
  std::string path(const std::string& name) const { return folder_ + "/" + name; }

  // The ASSERT macros return from the function they stand in, which must therefore return void. A
  // failure here ends this helper and marks the test as failed, but the test itself goes on.
  static void writeFile(const std::string& file, const std::string& content, mode_t mode) {
    FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    ASSERT_TRUE(fd.valid()) << file << ": " << std::strerror(errno);
    ASSERT_EQ(::write(fd.get(), content.data(), content.size()), static_cast<ssize_t>(content.size()));
    // The mode given to open() is cut by the umask and counts only for a file being created.
    // Setting it again gives exactly what was asked for: 0664 would otherwise become 0644 under
    // the mask 022.
    ASSERT_EQ(::fchmod(fd.get(), mode), 0);
  }

  // Reads from the descriptor's current position, without rewinding, up to the end. A read error
  // ends the loop as the end of the file does, and shows as content that is too short.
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
    // A file that cannot be opened gives a text no test writes, so it is told apart from an empty
    // file, which gives "".
    return fd.valid() ? readAll(fd.get()) : "<missing>";
  }

  static mode_t permissions(const std::string& file) {
    struct stat status {};
    EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
    // Keeps the set-ID and sticky bits beside the nine permission bits, and drops the file type.
    return status.st_mode & 07777;
  }

  static bool isLink(const std::string& file) {
    struct stat status {};
    // lstat looks at the link itself; stat would follow it and never report one. A name that does
    // not exist counts as no link.
    return ::lstat(file.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
  }

  static std::string linkTarget(const std::string& link) {
    std::vector<char> buffer(4096);
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    // readlink adds no terminating zero, so the string is built from the length it returns.
    return length < 0 ? "" : std::string(buffer.data(), static_cast<std::size_t>(length));
  }

  static Status replaceWith(const std::string& file, const std::string& content) {
    // The lambda only refers to the content, which outlives the call.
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
  // The mode expected is 0666 without the bits of the mask: for 027, 0666 & ~027 is 0640.
  for (const Case c : {Case{022, 0644}, Case{077, 0600}, Case{0, 0666}, Case{027, 0640}}) {
    SCOPED_TRACE("umask " + std::to_string(c.mask));
    ::umask(c.mask);
    // The number is printed in decimal, so the mask 022 gives "new18". Each mask has its own name,
    // which keeps every round a creation and not a replacement.
    const std::string file = path("new" + std::to_string(c.mask));
    const Status status = replaceWith(file, "2\nline\n");
    ASSERT_TRUE(status.isOk()) << status.message();
    EXPECT_EQ(readFile(file), "2\nline\n");
    EXPECT_EQ(permissions(file), c.mode);
  }
}

TEST_F(ReplaceFile, ReplacesContentAndKeepsPermissions) {
  // 0664 is a mode that the umask 022 would not give a new file, so it must come from the old one.
  // 0444 is a file without write permission, which is to be replaced all the same.
  for (const mode_t mode : {0600, 0640, 0644, 0664, 0444}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    const std::string file = path("database.txt");
    // The old content is longer than the new, so an overwrite that did not cut the file would
    // leave a tail behind.
    writeFile(file, "old content that is longer than the new one\n", mode);
    const Status status = replaceWith(file, "new\n");
    ASSERT_TRUE(status.isOk()) << status.message();
    EXPECT_EQ(readFile(file), "new\n");
    EXPECT_EQ(permissions(file), mode);
    EXPECT_EQ(entries(folder_), std::vector<std::string>{"database.txt"});
    ::unlink(file.c_str());
  }
}

TEST_F(ReplaceFile, OldFileStaysWholeForAReaderWhoHasItOpen) {
  const std::string file = path("database.txt");
  writeFile(file, "old\n", 0644);
  // Opened before the replacement, this descriptor stays with the old file. Had the new content
  // been written into the same file, the read below would find it there.
  FileDescriptor before(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(before.valid());
  ASSERT_TRUE(replaceWith(file, "new and different\n").isOk());
  EXPECT_EQ(readAll(before.get()), "old\n");
  EXPECT_EQ(readFile(file), "new and different\n");
}

TEST_F(ReplaceFile, WritesLargeContentWhole) {
  std::string content;
  // Adds lines until 3 MiB (3145728 bytes) are reached, so the content goes past that by less than
  // one line. The running number makes lines differ, and lost or swapped parts show.
  for (int i = 0; content.size() < (std::size_t{3} << 20); ++i) {
    content += "line " + std::to_string(i) + "|some text|s|more text|2012|8\n";
  }
  const std::string file = path("database.txt");
  ASSERT_TRUE(replaceWith(file, content).isOk());
  EXPECT_EQ(readFile(file), content);
  // Writing nothing is a valid replacement too: it must leave an empty file, not the large one.
  ASSERT_TRUE(replaceWith(file, "").isOk());
  EXPECT_EQ(readFile(file), "");
}

TEST_F(ReplaceFile, SymbolicLinkStaysAndItsTargetIsReplaced) {
  ASSERT_EQ(::mkdir(path("a").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(path("b").c_str(), 0755), 0);
  // The two modes differ from each other and from the 0644 of a new file, so a mode taken from the
  // wrong place is noticed.
  writeFile(path("a/real.txt"), "old a\n", 0640);
  writeFile(path("b/real.txt"), "old b\n", 0600);
  struct Case {
    const char* name;
    std::string link;
    std::string target;  // as the link holds it
    std::string file;    // what it leads to
  };
  // The order matters: "chain" leads through "link", which the first case makes. A relative target
  // counts from the folder of the link, so "../b/real.txt" in "a" leads to b/real.txt, wherever
  // the test is run from.
  const std::vector<Case> cases = {
      {"relative, same folder", path("a/link"), "real.txt", path("a/real.txt")},
      {"relative, other folder", path("a/up"), "../b/real.txt", path("b/real.txt")},
      {"absolute, other folder", path("a/abs"), path("b/real.txt"), path("b/real.txt")},
      {"link to a link", path("a/chain"), "link", path("a/real.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read before the save, which might change it.
    const mode_t mode = permissions(c.file);
    ASSERT_EQ(::symlink(c.target.c_str(), c.link.c_str()), 0);
    const std::string content = std::string("through ") + c.name + "\n";
    const Status status = replaceWith(c.link, content);
    ASSERT_TRUE(status.isOk()) << status.message();
    EXPECT_TRUE(isLink(c.link));
    EXPECT_EQ(linkTarget(c.link), c.target);
    EXPECT_EQ(readFile(c.file), content);
    EXPECT_EQ(permissions(c.file), mode);
  }
  // Both folders are listed in the end, as a temporary file could be left beside the link or
  // beside its target.
  EXPECT_EQ(entries(path("a")), (std::vector<std::string>{"abs", "chain", "link", "real.txt", "up"}));
  EXPECT_EQ(entries(path("b")), std::vector<std::string>{"real.txt"});
}

TEST_F(ReplaceFile, DanglingLinkGetsItsTargetCreated) {
  ASSERT_EQ(::mkdir(path("b").c_str(), 0755), 0);
  // The target's folder exists but the file does not, so the save has to create it there, with the
  // mode of a new file, and leave the link in place.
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
  // Each of the two links leads to the other, so following them never arrives at a file.
  ASSERT_EQ(::symlink("loop2", path("loop1").c_str()), 0);
  ASSERT_EQ(::symlink("loop1", path("loop2").c_str()), 0);
  struct Case {
    const char* name;
    std::string file;
  };
  const std::vector<Case> cases = {
      {"missing folder", path("nowhere/database.txt")},
      {"a folder in the way", path("folder")},
      {"links in a loop", path("loop1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Status status = replaceWith(c.file, "new\n");
    ASSERT_FALSE(status.isOk());
    // rfind with position 0 can match only at the start: the message must begin with the path as
    // it was given.
    EXPECT_EQ(status.message().rfind(c.file + ": ", 0), 0U) << status.message();
    // Checked after every case, so that a leftover is reported under the case that made it.
    EXPECT_EQ(entries(folder_), (std::vector<std::string>{"folder", "loop1", "loop2"}));
    EXPECT_EQ(entries(path("folder")), std::vector<std::string>{"inside"});
    EXPECT_EQ(readFile(path("folder/inside")), "kept\n");
  }
}

TEST_F(ReplaceFile, FollowsAsManyLinksAsTheKernel) {
  struct Case {
    int links;
    bool saves;
  };
  // Linux follows at most 40 links in one lookup and fails with ELOOP at the next, so 40 and 41
  // lie on either side of the limit.
  for (const Case c : {Case{40, true}, Case{41, false}}) {
    SCOPED_TRACE(std::to_string(c.links) + " links");
    const std::string chain = path("chain" + std::to_string(c.links));
    ASSERT_EQ(::mkdir(chain.c_str(), 0755), 0);
    writeFile(chain + "/real.txt", "old\n", 0644);
    // link1 -> link2 -> ... -> linkN -> real.txt
    for (int i = 1; i <= c.links; ++i) {
      // The last link leads to the file, the others to the next link: with 40 links, link39 holds
      // "link40" and link40 holds "real.txt".
      const std::string next = i == c.links ? "real.txt" : "link" + std::to_string(i + 1);
      ASSERT_EQ(::symlink(next.c_str(), (chain + "/link" + std::to_string(i)).c_str()), 0);
    }
    const std::string first = chain + "/link1";
    // Asks the kernel first, so that the numbers in the table are checked against the system the
    // test runs on and not just against the saving code.
    EXPECT_EQ(FileDescriptor(::open(first.c_str(), O_RDONLY | O_CLOEXEC)).valid(), c.saves)
        << "the kernel opens it or not";

    const Status status = replaceWith(first, "new\n");

    if (c.saves) {
      ASSERT_TRUE(status.isOk()) << status.message();
      EXPECT_EQ(readFile(chain + "/real.txt"), "new\n");
      EXPECT_TRUE(isLink(first));
    } else {
      EXPECT_EQ(status.message(), first + ": cannot save: Too many levels of symbolic links");
      EXPECT_EQ(readFile(chain + "/real.txt"), "old\n");
    }
    // The links and real.txt: 41 names for 40 links. One more would be a temporary file.
    EXPECT_EQ(entries(chain).size(), static_cast<std::size_t>(c.links) + 1) << "nothing left beside";
  }
}

// In a sticky folder that all may write to, a link is followed only when it
// belongs to the user or to the folder's owner, to load as to save; links
// elsewhere are followed whoever owns them. A refused link is named, as
// reached: here through a link of the user's own.
TEST_F(ReplaceFile, FollowsLinksInSharedFoldersOnlyOfTheUserOrTheFolderOwner) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can give links and folders to other users";
  }
  constexpr uid_t other = 1234;
  constexpr uid_t third = 5678;
  const uid_t user = ::geteuid();
  struct Case {
    const char* name;
    mode_t folderMode;
    uid_t folderOwner;
    uid_t linkOwner;
    bool throughOwnLink;
    bool followed;
  };
  // The first of the leading digits in 01777 is the sticky bit, and the last 7 lets everyone
  // write. The last two rows take away one of the two each (0777 and 01775), and the link is then
  // followed although another user owns it.
  const std::vector<Case> cases = {
      {"another user's, sticky and open to all", 01777, user, other, false, false},
      {"the same, reached through the user's own link", 01777, user, other, true, false},
      {"a third user's, in another's sticky folder", 01777, other, third, false, false},
      {"the user's own, in another's sticky folder", 01777, other, user, false, true},
      {"the folder owner's", 01777, other, other, false, true},
      {"another user's, not sticky", 0777, user, other, false, true},
      {"another user's, sticky, not open to all", 01775, user, other, false, true},
  };
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shared = path("shared" + std::to_string(++made));
    const std::string target = path("target" + std::to_string(made));
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
    // mkdir's mode is subject to the umask, so the exact one is set here, after the folder has its
    // owner.
    ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
    const std::string link = shared + "/database.txt";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    // lchown changes the owner of the link itself; chown would follow it to the target, which does
    // not exist yet at this point.
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    writeFile(target, "old\n", 0644);
    std::string given = link;
    // Puts a link of the user's own in front of the shared one. The refusal must still name the
    // shared link, while the save's message begins with the path given.
    if (c.throughOwnLink) {
      given = path("own" + std::to_string(made));
      ASSERT_EQ(::symlink(link.c_str(), given.c_str()), 0);
    }
    const std::string refused =
        link + " is a link owned by another user in a folder open to all; it is not followed";

    std::string refusal;
    const FileDescriptor loaded = openFollowingLinks(given, O_RDONLY | O_CLOEXEC, refusal);
    const Status saved = replaceWith(given, "new\n");

    if (c.followed) {
      ASSERT_TRUE(loaded.valid()) << refusal;
      // The file was opened before the save, so the descriptor still gives the old content,
      // although the name leads to the new one by now.
      EXPECT_EQ(readAll(loaded.get()), "old\n");
      ASSERT_TRUE(saved.isOk()) << saved.message();
      EXPECT_EQ(readFile(target), "new\n");
    } else {
      EXPECT_FALSE(loaded.valid());
      EXPECT_EQ(refusal, refused);
      std::string message = given + ": cannot save: ";
      message += refused;
      EXPECT_EQ(saved.message(), message);
      EXPECT_EQ(readFile(target), "old\n");
    }
    EXPECT_TRUE(isLink(link));
    EXPECT_EQ(entries(shared), std::vector<std::string>{"database.txt"});
  }
}

TEST_F(ReplaceFile, TargetWithTheLongestNamesThroughALink) {
  // 255 bytes is the longest name that common Linux file systems take, so a temporary name made by
  // adding to the target's would not fit. At 249 just six bytes are left.
  for (const std::size_t length : {249, 255}) {
    SCOPED_TRACE(std::to_string(length) + " bytes");
    const std::string folder = path("n" + std::to_string(length));
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string name(length, 'd');
    std::string file = folder;
    file += '/';
    file += name;
    writeFile(file, "old\n", 0640);
    ASSERT_EQ(::symlink(name.c_str(), (folder + "/database.txt").c_str()), 0);

    const Status status = replaceWith(folder + "/database.txt", "new\n");

    ASSERT_TRUE(status.isOk()) << status.message();
    EXPECT_EQ(readFile(file), "new\n");
    EXPECT_EQ(permissions(file), 0640U);
    // "database.txt" sorts first: its second letter 'a' comes before the 'd' of the long name.
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"database.txt", name}));
  }
}

TEST_F(ReplaceFile, KeepsOwnerAndGroupWhereTheProcessMay) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root may give a file to another owner";
  }
  // A change of owner clears the set-ID bits: they must be set after it.
  for (const mode_t mode : {0640, 06750}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    const std::string file = path("owned" + std::to_string(mode));
    writeFile(file, "old\n", 0600);
    // Owner and group are different numbers, so mixing them up would show. Neither needs an
    // account on the system.
    ASSERT_EQ(::chown(file.c_str(), 1234, 5678), 0);
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);

    const Status status = replaceWith(file, "new\n");

    ASSERT_TRUE(status.isOk()) << status.message();
    struct stat now {};
    ASSERT_EQ(::stat(file.c_str(), &now), 0);
    EXPECT_EQ(now.st_uid, 1234U);
    EXPECT_EQ(now.st_gid, 5678U);
    EXPECT_EQ(now.st_mode & 07777, mode);
    EXPECT_EQ(readFile(file), "new\n");
  }
}

// For tests that hold a SaveTarget themselves, between its opening, its replacement and its end.
// The link and its target are in different folders, so a test can tell which of the two is locked.
class SaveTargetTest : public ReplaceFile {
 protected:
  // database.txt -> data/real.txt
  void SetUp() override {
    ReplaceFile::SetUp();
    ASSERT_EQ(::mkdir(path("data").c_str(), 0755), 0);
    writeFile(path("data/real.txt"), "old\n", 0644);
    ASSERT_EQ(::symlink("data/real.txt", path("database.txt").c_str()), 0);
  }

  // Whether another open file description can lock 'folder' now.
  static bool lockable(const std::string& folder) {
    // flock locks belong to the open file description, not to the process. A fresh open()
    // therefore competes with the lock a SaveTarget holds, even within one process; a lock won
    // here goes when the descriptor closes on return.
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_TRUE(fd.valid()) << folder;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
      return true;
    }
    // Only a lock held elsewhere counts as "not lockable"; any other error fails the test.
    EXPECT_EQ(errno, EWOULDBLOCK);
    return false;
  }
};

TEST_F(SaveTargetTest, LocksTheFolderOfTheResolvedFileUntilItEnds) {
  {
    // The inner block decides how long the lock lives: the target ends with it, and the folder
    // must be free right after.
    SaveTarget target;
    const Status opened = target.open(path("database.txt"));
    ASSERT_TRUE(opened.isOk()) << opened.message();
    EXPECT_EQ(target.path(), path("data/real.txt"));
    EXPECT_FALSE(lockable(path("data")));
    EXPECT_TRUE(lockable(folder_)) << "the link's folder is not the one locked";

    const Status replaced = target.replace([](Writer& out) { out.write("new\n"); });
    ASSERT_TRUE(replaced.isOk()) << replaced.message();
    EXPECT_FALSE(lockable(path("data"))) << "held after a replacement";
    EXPECT_EQ(entries(path("data")), std::vector<std::string>{"real.txt"}) << "no lock file";
  }
  EXPECT_TRUE(lockable(path("data")));
  EXPECT_EQ(readFile(path("data/real.txt")), "new\n");
  EXPECT_EQ(entries(folder_), (std::vector<std::string>{"data", "database.txt"}));
}

TEST_F(SaveTargetTest, SecondSaveWaitsForTheFirst) {
  // The child is started before the lock is taken: one that inherited the
  // locked descriptor would hold the lock too.
  std::array<int, 2> go{};
  // The pipe tells the child when to go: its read blocks until the parent, with the lock in hand,
  // writes one byte.
  ASSERT_EQ(::pipe2(go.data(), O_CLOEXEC), 0);
  FileDescriptor goRead(go[0]);
  FileDescriptor goWrite(go[1]);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char byte = 0;
    // With its own writing end closed, the child reads the end of the file should the parent go
    // without writing, and exits with 2 instead of waiting for ever.
    goWrite.close();
    if (::read(goRead.get(), &byte, 1) != 1) {
      ::_exit(2);
    }
    // Opens the file by its own path, while the parent goes through the link: both come to the
    // folder "data". _exit then ends the child without running the fixture's TearDown, which would
    // remove the folder under the parent.
    SaveTarget second;
    ::_exit(second.open(path("data/real.txt")).isOk() ? 0 : 1);
  }
  goRead.close();
  // On the heap, so that the test can end it, and with it the lock, at a chosen moment.
  auto target = std::make_unique<SaveTarget>();
  ASSERT_TRUE(target->open(path("database.txt")).isOk());
  ASSERT_EQ(::write(goWrite.get(), "g", 1), 1);

  // Gives a child that does not wait for the lock time to finish. With WNOHANG, waitpid returns 0
  // while the child still runs, and its process number once it has ended.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int waitStatus = 0;
  EXPECT_EQ(::waitpid(child, &waitStatus, WNOHANG), 0) << "still waiting for the lock";

  target.reset();
  // Waits without a limit: the child's open() can only return now that the lock is free. It exits
  // with 0 if that open() succeeded.
  ASSERT_EQ(::waitpid(child, &waitStatus, 0), child);
  EXPECT_TRUE(WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0) << "locked once the first let go";
}

TEST_F(SaveTargetTest, IdentityTellsOneStateOfTheFileFromAnother) {
  // Leaves database.txt dangling, so that the first identity taken is that of a file which does
  // not exist.
  ASSERT_EQ(::unlink(path("data/real.txt").c_str()), 0);
  SaveTarget target;
  ASSERT_TRUE(target.open(path("database.txt")).isOk());
  const auto identity = [&target] {
    FileIdentity now;
    const Status status = target.identity(now);
    EXPECT_TRUE(status.isOk()) << status.message();
    return now;
  };

  const FileIdentity absent = identity();
  EXPECT_FALSE(absent.exists);
  EXPECT_EQ(absent, FileIdentity{});

  ASSERT_TRUE(target.replace([](Writer& out) { out.write("first\n"); }).isOk());
  const FileIdentity first = identity();
  struct stat status {};
  ASSERT_EQ(::stat(path("data/real.txt").c_str(), &status), 0);
  // The identity the target reports must equal the one made from a plain stat of the resolved
  // file, so the two ways can be compared with each other.
  EXPECT_EQ(first, FileIdentity::of(status));
  EXPECT_NE(first, absent);
  EXPECT_EQ(identity(), first) << "unchanged while nothing happens";

  ASSERT_TRUE(target.replace([](Writer& out) { out.write("first\n"); }).isOk());
  EXPECT_NE(identity(), first) << "the same bytes saved again are another file";

  // A name that cannot be looked up any more is an error, not an absent file.
  ASSERT_EQ(::unlink(path("data/real.txt").c_str()), 0);
  // The link holds its own name, so looking it up goes round in a circle and fails with ELOOP, not
  // with ENOENT as an absent file does.
  ASSERT_EQ(::symlink("real.txt", path("data/real.txt").c_str()), 0);
  FileIdentity looped;
  // The message names the path given to open(), although the lookup that failed was that of
  // data/real.txt.
  EXPECT_EQ(target.identity(looped).message(),
            path("database.txt") + ": cannot save: Too many levels of symbolic links");
}

// Two states of a file that differ in one field only are told apart: a link
// retargeted to another file system's file with the same inode number, or a
// rewrite within the same second on a file system with finer times.
TEST(FileIdentityCompare, EveryFieldAloneTellsTwoStatesApart) {
  FileIdentity base;
  base.exists = true;
  base.device = 2049;
  base.inode = 12;
  base.size = 24;
  base.modified = {1700000000, 250};
  base.changed = {1700000000, 500};
  struct Row {
    const char* field;
    // A plain function pointer will do, as the lambdas below capture nothing.
    void (*change)(FileIdentity&);
  };
  // Each row but the last alters a single field, and the two times are tried in seconds and
  // nanoseconds apart. The last one resets the whole object to the state of an absent file.
  const Row rows[] = {
      {"device", [](FileIdentity& f) { f.device = 1793; }},
      {"inode", [](FileIdentity& f) { f.inode = 13; }},
      {"size", [](FileIdentity& f) { f.size = 25; }},
      {"modified seconds", [](FileIdentity& f) { f.modified.tv_sec += 1; }},
      {"modified nanoseconds", [](FileIdentity& f) { f.modified.tv_nsec += 1; }},
      {"changed seconds", [](FileIdentity& f) { f.changed.tv_sec += 1; }},
      {"changed nanoseconds", [](FileIdentity& f) { f.changed.tv_nsec += 1; }},
      {"absent", [](FileIdentity& f) { f = FileIdentity{}; }},
  };
  EXPECT_EQ(base, base);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.field);
    // A new copy for every row, so that changes do not add up and hide a field that is not
    // compared.
    FileIdentity other = base;
    row.change(other);
    EXPECT_NE(base, other);
    // Compared both ways round, since the result must not depend on which state stands first.
    EXPECT_NE(other, base);
  }
}

}  // namespace
