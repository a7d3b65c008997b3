// End-to-end tests of saving in folders shared with others: one the user may
// write but not list, and a sticky folder open to all (as /tmp), where
// another user may have planted a link.

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "dialogue.h"
#include "fixtures.h"
#include "gtest/gtest.h"
#include "process.h"
#include "terminal.h"
#include "traced.h"

namespace {

constexpr uid_t NOBODY = 65534;
constexpr uid_t OTHER_USER = 1234;

// A folder the user may write but not list (mode 0300) cannot be opened to be
// locked or synced; the file is saved all the same, with the whole file system
// synced after the rename in place of the folder, and one line says that no
// lock was taken, only when a file was written.
TEST(QuimbrelUnlistedFolder, SavesWithoutTheLockAndSaysSo) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can run the program as another user";
  }
  const std::string unlocked =
      "quimbrel: database.txt was saved without its folder's lock, since the folder may not be read: a save "
      "by another program at the same moment may be lost\n";
  struct Case {
    const char* name;
    std::optional<std::string> before;
    std::string input;
    std::string after;
    std::string err;
    std::vector<std::string> calls;
  };
  const std::vector<std::string> saved = {
      "openat tmpfile F = ok",
      "fsync file F/#N (deleted) = ok",
      "linkat /proc/self/fd/N F/.quimbrel-X = ok",
      "rename F/.quimbrel-X F/database.txt = ok",
      "syncfs F/#N (deleted) = ok",
  };
  const std::vector<Case> cases = {
      {"new database", std::nullopt, "2\nn\nKayak\nBay\nu\nPaddle\n2012\n8\nq\n", "1\n" + recordLine("Kayak"),
       unlocked, saved},
      {"rewritten in the saved form", "1\nKayak|Bay|u|Paddle|2012|08\n", "q\n", "1\n" + recordLine("Kayak"),
       unlocked, saved},
      {"already saved: nothing written",
       "1\n" + recordLine("Kayak"),
       "q\n",
       "1\n" + recordLine("Kayak"),
       "",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    if (c.before) {
      folder.write("database.txt", *c.before);
      ASSERT_EQ(::chown(folder.file("database.txt").c_str(), NOBODY, NOBODY), 0);
      ASSERT_EQ(::chmod(folder.file("database.txt").c_str(), 0644), 0);
    }
    ASSERT_EQ(::chown(folder.path().c_str(), NOBODY, NOBODY), 0);
    ASSERT_EQ(::chmod(folder.path().c_str(), 0300), 0);

    RunOptions options;
    options.user = NOBODY;
    const Traced traced = runTraced(folder, c.input, "", options);
    const RunResult& result = traced.result;

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(traced.calls, c.calls);
    EXPECT_EQ(folder.read("database.txt"), c.after);
    EXPECT_EQ(files(folder), std::vector<std::string>{"database.txt"});
    struct stat status {};
    ASSERT_EQ(::stat(folder.file("database.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, NOBODY);
  }
}

// Makes 'folder' a sticky folder open to all, as /tmp, and puts in it a link
// database.txt to 'target', owned by 'owner'.
void plantLink(const TempFolder& folder, const std::string& target, uid_t owner) {
  ASSERT_EQ(::chmod(folder.path().c_str(), 01777), 0);
  ASSERT_EQ(::symlink(target.c_str(), folder.file("database.txt").c_str()), 0);
  ASSERT_EQ(::lchown(folder.file("database.txt").c_str(), owner, owner), 0);
}

// The refusal of the link 'link', which leads to 'target'.
std::string notFollowed(const std::string& link, const std::string& target) {
  return link + " is a link to " + target +
         " owned by another user in a folder open to all; it is not followed\n";
}

// Another user's link database.txt in a sticky folder open to all is not
// followed, whatever fs.protected_symlinks says: neither to load the file it
// leads to, nor to save into it. One the folder's owner made is.
TEST(QuimbrelLinkInSharedFolder, AnotherUsersLinkIsNotLoaded) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can give a link to another user";
  }
  const std::string theirs = "1\nTheirs|Bay|u|Paddle|2012|8\n";
  for (const uid_t owner : {OTHER_USER, ::geteuid()}) {
    SCOPED_TRACE("link of user " + std::to_string(owner));
    const TempFolder folder;
    const TempFolder elsewhere;
    elsewhere.write("victim", theirs);
    plantLink(folder, elsewhere.file("victim"), owner);

    const RunResult result = runProgram(folder.path(), "a\nq\n");

    if (owner == OTHER_USER) {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, "quimbrel: database.txt: cannot read: " +
                                notFollowed("database.txt", elsewhere.file("victim")));
      EXPECT_EQ(result.out.find("Theirs"), std::string::npos) << "nothing of the file shown";
    } else {
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.err, "");
      EXPECT_NE(result.out.find("Theirs"), std::string::npos);
    }
    EXPECT_EQ(elsewhere.read("victim"), theirs);
  }
}

// The link appears during the session, pointing where no file is yet: the
// save refuses to create the file another user's link leads to, and the
// session's activity is given on standard error, as for any failed save.
TEST(QuimbrelLinkInSharedFolder, AnotherUsersLinkIsNotSavedInto) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can give a link to another user";
  }
  for (const uid_t owner : {OTHER_USER, ::geteuid()}) {
    SCOPED_TRACE("link of user " + std::to_string(owner));
    const TempFolder folder;
    const TempFolder elsewhere;
    const TempFolder io;
    TerminalOptions options;
    options.errorFile = io.file("err");
    TerminalSession terminal(folder.path(), options);
    createDatabase(terminal, 3);
    addActivity(terminal, "Kayak");
    ASSERT_TRUE(terminal.waitFor(MENU_END));
    plantLink(folder, elsewhere.file("victim"), owner);
    ASSERT_TRUE(terminal.waitUntilReading());
    terminal.type("\x04");

    if (owner == OTHER_USER) {
      EXPECT_EQ(terminal.wait(), 1);
      EXPECT_EQ(
          io.read("err"),
          "quimbrel: database.txt: cannot save: " + notFollowed("database.txt", elsewhere.file("victim")) +
              "quimbrel: 1 activity added in this session was not saved; here it is as a database line:\n" +
              recordLine("Kayak"));
      EXPECT_EQ(elsewhere.read("victim"), std::nullopt);
    } else {
      EXPECT_EQ(terminal.wait(), 0);
      EXPECT_EQ(io.read("err"), "");
      EXPECT_EQ(elsewhere.read("victim"), "1\n" + recordLine("Kayak"));
    }
    EXPECT_EQ(files(folder), std::vector<std::string>{"database.txt"});
  }
}

// database.txt is the user's own link into a sticky folder open to all,
// through a folder there that is another user's link: the rule holds for
// that link too, though it is a folder on the way. Its target is shown with
// its control bytes escaped. A link of the user's own there is followed.
TEST(QuimbrelLinkInSharedFolder, AnotherUsersLinkOnTheWayIsNotFollowed) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can give a link to another user";
  }
  const std::string theirs = "1\nTheirs|Bay|u|Paddle|2012|8\n";
  for (const uid_t owner : {OTHER_USER, ::geteuid()}) {
    SCOPED_TRACE("link of user " + std::to_string(owner));
    const TempFolder folder;
    const TempFolder shared;
    const TempFolder elsewhere;
    const std::string victim = elsewhere.file("in\033[2Jside");
    ASSERT_EQ(::mkdir(victim.c_str(), 0755), 0);
    {
      std::ofstream file(victim + "/database.txt", std::ios::binary);
      file << theirs;
    }
    ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
    ASSERT_EQ(::symlink(victim.c_str(), shared.file("mine").c_str()), 0);
    ASSERT_EQ(::lchown(shared.file("mine").c_str(), owner, owner), 0);
    ASSERT_EQ(::symlink(shared.file("mine/database.txt").c_str(), folder.file("database.txt").c_str()), 0);

    const RunResult result = runProgram(folder.path(), "a\nq\n");

    if (owner == OTHER_USER) {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, "quimbrel: database.txt: cannot read: " +
                                notFollowed(shared.file("mine"), elsewhere.file("in\\x1b[2Jside")));
      EXPECT_EQ(result.out.find("Theirs"), std::string::npos) << "nothing of the file shown";
    } else {
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.err, "");
      EXPECT_NE(result.out.find("Theirs"), std::string::npos);
    }
  }
}

}  // namespace
