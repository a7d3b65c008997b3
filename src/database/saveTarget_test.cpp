// Replacing a file whole: its content, mode, owner and links, and what a failure leaves.
#include "database/saveTarget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/fileDescriptor.h"
#include "base/writer.h"
#include "database/sharedFolder.h"
#include "testFolder.h"

namespace {

using ReplacedFile = TestFolder;

// Without a file to replace there is no mode to keep, so the new one must get what an ordinary
// creation gives: 0666 with the mask's bits cleared.
TEST_F(ReplacedFile, CreatesANewFileWithTheUmask) {
  struct Case {
    mode_t mask;
    mode_t mode;
  };
  // The expected modes are worked out by hand: 0666 without 027 is 0640, and 0666 without 077 is
  // 0600.
  for (const Case c : {Case{022, 0644}, Case{077, 0600}, Case{0, 0666}, Case{027, 0640}}) {
    SCOPED_TRACE("umask " + std::to_string(c.mask));
    ::umask(c.mask);
    // The mask is printed in decimal, so 022 gives "new18" and 027 gives "new23". A name of its
    // own for each mask makes each save create a file; replacing an older one would keep that
    // one's mode instead.
    const std::string file = path("new" + std::to_string(c.mask));
    const Status status = replaceWith(file, "2\nline\n");
    ASSERT_TRUE(status.isOk()) << status.message();
    EXPECT_EQ(readFile(file), "2\nline\n");
    EXPECT_EQ(permissions(file), c.mode);
  }
}

TEST_F(ReplacedFile, ReplacesContentAndKeepsPermissions) {
  // 0444 denies writing even to the owner: unless run by root, a save that opened the old file for
  // writing would fail there.
  for (const mode_t mode : {0600, 0640, 0644, 0664, 0444}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    const std::string file = path("database.txt");
    // The old text is longer than the four bytes of "new\n", so an overwrite in place that forgot
    // to truncate would show as a leftover tail.
    writeFile(file, "old content that is longer than the new one\n", mode);
    const Status status = replaceWith(file, "new\n");
    ASSERT_TRUE(status.isOk()) << status.message();
    EXPECT_EQ(readFile(file), "new\n");
    EXPECT_EQ(permissions(file), mode);
    // The whole listing is compared, so a temporary file left beside the database fails the test
    // too.
    EXPECT_EQ(entries(folder_), std::vector<std::string>{"database.txt"});
    ::unlink(file.c_str());
  }
}

TEST_F(ReplacedFile, OldFileStaysWholeForAReaderWhoHasItOpen) {
  const std::string file = path("database.txt");
  writeFile(file, "old\n", 0644);
  // Opened before the save: the descriptor stays with the old file even after its name leads to
  // another. Had the save written into the same file, the read below would give the new text.
  FileDescriptor before(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(before.valid());
  ASSERT_TRUE(replaceWith(file, "new and different\n").isOk());
  EXPECT_EQ(readAll(before.get()), "old\n");
  EXPECT_EQ(readFile(file), "new and different\n");
}

TEST_F(ReplacedFile, WritesLargeContentWhole) {
  std::string content;
  // Grows to at least 3 MiB (3145728 bytes), more than one write is likely to take in a buffer.
  // The number in each line makes a lost, repeated or swapped block show up in the comparison.
  for (int i = 0; content.size() < (std::size_t{3} << 20); ++i) {
    content += "line " + std::to_string(i) + "|some text|s|more text|2012|8\n";
  }
  const std::string file = path("database.txt");
  ASSERT_TRUE(replaceWith(file, content).isOk());
  EXPECT_EQ(readFile(file), content);
  // Empty content is valid too: it must leave an empty file and none of the 3 MiB before it.
  ASSERT_TRUE(replaceWith(file, "").isOk());
  EXPECT_EQ(readFile(file), "");
}

TEST_F(ReplacedFile, SymbolicLinkStaysAndItsTargetIsReplaced) {
  ASSERT_EQ(::mkdir(path("a").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(path("b").c_str(), 0755), 0);
  // Both folders hold a "real.txt", with different modes, so a target looked up from the wrong
  // folder would be seen by its content and its mode.
  writeFile(path("a/real.txt"), "old a\n", 0640);
  writeFile(path("b/real.txt"), "old b\n", 0600);
  struct Case {
    const char* name;
    std::string link;
    std::string target;  // as the link holds it
    std::string file;    // what it leads to
  };
  // The order matters: "link to a link" goes through a/link, which the first turn makes. Links
  // stay in place from turn to turn, and the listings after the loop count on that.
  const std::vector<Case> cases = {
      {"relative, same folder", path("a/link"), "real.txt", path("a/real.txt")},
      {"relative, other folder", path("a/up"), "../b/real.txt", path("b/real.txt")},
      {"absolute, other folder", path("a/abs"), path("b/real.txt"), path("b/real.txt")},
      {"link to a link", path("a/chain"), "link", path("a/real.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before the save, as the mode to be kept is that of the file reached, 0640 in a and
    // 0600 in b, and not that of the link.
    const mode_t mode = permissions(c.file);
    ASSERT_EQ(::symlink(c.target.c_str(), c.link.c_str()), 0);
    // Two cases end at a/real.txt and two at b/real.txt. Text of its own for each case keeps an
    // earlier save's content from passing for this one's.
    const std::string content = std::string("through ") + c.name + "\n";
    const Status status = replaceWith(c.link, content);
    ASSERT_TRUE(status.isOk()) << status.message();
    // Putting the new file at the link's own name would turn the link into a regular file and
    // leave the real one old.
    EXPECT_TRUE(isLink(c.link));
    EXPECT_EQ(linkTarget(c.link), c.target);
    EXPECT_EQ(readFile(c.file), content);
    EXPECT_EQ(permissions(c.file), mode);
  }
  EXPECT_EQ(entries(path("a")), (std::vector<std::string>{"abs", "chain", "link", "real.txt", "up"}));
  EXPECT_EQ(entries(path("b")), std::vector<std::string>{"real.txt"});
}

TEST_F(ReplacedFile, DanglingLinkGetsItsTargetCreated) {
  ASSERT_EQ(::mkdir(path("b").c_str(), 0755), 0);
  // The target is relative to the folder that holds the link, so the save must create the file in
  // b, whatever the working directory is.
  ASSERT_EQ(::symlink("b/missing.txt", path("link").c_str()), 0);
  const Status status = replaceWith(path("link"), "created\n");
  ASSERT_TRUE(status.isOk()) << status.message();
  EXPECT_TRUE(isLink(path("link")));
  EXPECT_EQ(readFile(path("b/missing.txt")), "created\n");
  // There is no older mode to keep, so this is the creation mode 0666 less a umask of 022.
  EXPECT_EQ(permissions(path("b/missing.txt")), 0644);
  EXPECT_EQ(entries(path("b")), std::vector<std::string>{"missing.txt"});
}

TEST_F(ReplacedFile, FailureNamesThePathAndLeavesNoTemporaryFile) {
  ASSERT_EQ(::mkdir(path("folder").c_str(), 0755), 0);
  writeFile(path("folder/inside"), "kept\n", 0644);
  // The two links lead to each other, so following either never reaches a file.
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
    // rfind() from position 0 can match only at the very start, so it gives 0 when the message
    // begins with the path as the caller gave it, and npos otherwise.
    EXPECT_EQ(status.message().rfind(c.file + ": ", 0), 0U) << status.message();
    // "nowhere" is not in the list: a save does not make a missing folder. The links of the loop
    // are also still there.
    EXPECT_EQ(entries(folder_), (std::vector<std::string>{"folder", "loop1", "loop2"}));
    EXPECT_EQ(entries(path("folder")), std::vector<std::string>{"inside"});
    EXPECT_EQ(readFile(path("folder/inside")), "kept\n");
  }
}

TEST_F(ReplacedFile, TargetWithTheLongestNamesThroughALink) {
  // 255 bytes is the usual limit for one name on Linux. At 249, adding seven characters to the
  // target's name for a temporary file would already pass it; temporaryName() gives 16 characters
  // however long the target's name is.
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
    // The listing is compared in sorted order: "database.txt" comes before the run of 'd's because
    // 'a' sorts before 'd'.
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"database.txt", name}));
  }
}

TEST_F(ReplacedFile, KeepsOwnerAndGroupWhereTheProcessMay) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root may give a file to another owner";
  }
  // A change of owner clears the set-ID bits: they must be set after it.
  for (const mode_t mode : {0640, 06750}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    const std::string file = path("owned" + std::to_string(mode));
    writeFile(file, "old\n", 0600);
    ASSERT_EQ(::chown(file.c_str(), 1234, 5678), 0);
    // The set-up needs the same order as the save: chown first, then chmod, or 06750 would lose
    // its set-ID bits before the test began.
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);

    const Status status = replaceWith(file, "new\n");

    ASSERT_TRUE(status.isOk()) << status.message();
    struct stat now {};
    ASSERT_EQ(::stat(file.c_str(), &now), 0);
    EXPECT_EQ(now.st_uid, 1234U);
    EXPECT_EQ(now.st_gid, 5678U);
    // 07777 keeps the permission, set-ID and sticky bits and drops the file type, which st_mode
    // holds as well.
    EXPECT_EQ(now.st_mode & 07777, mode);
    EXPECT_EQ(readFile(file), "new\n");
  }
}

TEST_F(ReplacedFile, IdentityTellsOneStateOfTheFileFromAnother) {
  ASSERT_EQ(::mkdir(path("data").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("data/real.txt", path("database.txt").c_str()), 0);
  PlainLockWait wait;
  SaveTarget target;
  ASSERT_TRUE(target.open(path("database.txt"), wait).isOk());
  // Looks the file up afresh at each call, through the same open target, so that the states before
  // and after a save can be compared.
  const auto identity = [&target] {
    FileIdentity now;
    const Status status = target.identity(now);
    EXPECT_TRUE(status.isOk()) << status.message();
    return now;
  };

  const FileIdentity absent = identity();
  EXPECT_FALSE(absent.exists);
  // An absent file has one identity, the default one, so two looks that both find nothing compare
  // equal.
  EXPECT_EQ(absent, FileIdentity{});

  ASSERT_TRUE(target.create().isOk());
  target.writer().write("first\n");
  ASSERT_TRUE(target.replace().isOk());
  const FileIdentity first = identity();
  struct stat status {};
  ASSERT_EQ(::stat(path("data/real.txt").c_str(), &status), 0);
  // stat() is given the real file, not the link: the identity must be that of the file the link
  // leads to.
  EXPECT_EQ(first, FileIdentity::of(status));
  EXPECT_NE(first, absent);
  EXPECT_EQ(identity(), first) << "unchanged while nothing happens";

  // The same target saves twice without being opened again; create(), the writing and replace()
  // run in that order for each save.
  ASSERT_TRUE(target.create().isOk());
  target.writer().write("first\n");
  ASSERT_TRUE(target.replace().isOk());
  EXPECT_NE(identity(), first) << "the same bytes saved again are another file";

  // A name that cannot be looked up any more is an error, not an absent file.
  ASSERT_EQ(::unlink(path("data/real.txt").c_str()), 0);
  // The link names itself, so looking it up fails with ELOOP. The message must still name
  // database.txt, the path that was opened, and not the resolved one.
  ASSERT_EQ(::symlink("real.txt", path("data/real.txt").c_str()), 0);
  FileIdentity looped;
  EXPECT_EQ(target.identity(looped).message(),
            path("database.txt") + ": cannot save: Too many levels of symbolic links");
}

// A file made or changed by another program while the new one is written is
// kept, and the save says so by its code, so that the caller may look again.
TEST_F(ReplacedFile, FileChangedWhileTheNewOneIsWrittenIsLeftAlone) {
  // The first turn expects no file and finds one; the second expects the old file and finds it
  // changed. Both must stop the save.
  for (const bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "a file changed" : "a file made");
    ::unlink(path("database.txt").c_str());
    if (existed) {
      writeFile(path("database.txt"), "old\n", 0644);
    }
    PlainLockWait wait;
    SaveTarget target;
    ASSERT_TRUE(target.open(path("database.txt"), wait).isOk());
    FileIdentity now;
    ASSERT_TRUE(target.identity(now).isOk());
    // Hands over the state just seen as the one replace() must still find; a difference ends the
    // save with Code::changed.
    target.expect(now);
    ASSERT_TRUE(target.create().isOk());
    target.writer().write("new\n");
    // Placed between create() and replace() to act as the other program: the expected state is
    // already recorded, and the new content is not yet in place.
    writeFile(path("database.txt"), "theirs\n", 0644);
    const Status saved = target.replace();
    EXPECT_EQ(saved.code(), Status::Code::changed);
    EXPECT_EQ(saved.message(), path("database.txt") + ": cannot save: another program keeps changing it");
    EXPECT_FALSE(target.placed());
    EXPECT_EQ(readFile(path("database.txt")), "theirs\n");
    // Checked while 'target' still lives, so the unused new file must have no name left by the
    // time replace() has returned.
    EXPECT_EQ(entries(folder_), std::vector<std::string>{"database.txt"});
  }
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
  // Seconds, then nanoseconds. The rows below add 1 to one of them at a time, so 250 becomes 251
  // within the same second.
  base.modified = {1700000000, 250};
  base.changed = {1700000000, 500};
  struct Row {
    const char* field;
    void (*change)(FileIdentity&);
  };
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
  // Without this, a comparison that found any two states different would pass all the rows.
  EXPECT_EQ(base, base);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.field);
    // A fresh copy for each row, so that changes do not add up and hide a field that the
    // comparison leaves out.
    FileIdentity other = base;
    row.change(other);
    EXPECT_NE(base, other);
    // Asked both ways round, as the answer must not depend on which state stands on the left.
    EXPECT_NE(other, base);
  }
}

}  // namespace
