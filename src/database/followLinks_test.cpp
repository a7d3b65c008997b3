// Following links as the kernel does, and the sticky-folder rule, to load as to save.
#include "database/followLinks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/fileDescriptor.h"
#include "base/writer.h"
#include "database/saveTarget.h"
#include "database/sharedFolder.h"
#include "testFolder.h"

namespace {

using LinksFollowed = TestFolder;

// The count in followLinks is compared before it is raised: the 40th link finds 39 and is
// followed, the 41st finds 40 and gives ELOOP. The two cases stand on either side of that limit.
TEST_F(LinksFollowed, FollowsAsManyLinksAsTheKernel) {
  struct Case {
    int links;
    // Expected of the plain open() and of the save alike.
    bool saves;
  };
  for (const Case c : {Case{40, true}, Case{41, false}}) {
    SCOPED_TRACE(std::to_string(c.links) + " links");
    const std::string chain = path("chain" + std::to_string(c.links));
    ASSERT_EQ(::mkdir(chain.c_str(), 0755), 0);
    writeFile(chain + "/real.txt", "old\n", 0644);
    // link1 -> link2 -> ... -> linkN -> real.txt
    for (int i = 1; i <= c.links; ++i) {
      // The targets are bare names, so each is looked up in the folder that holds the link, and
      // the whole chain stays inside its own folder.
      const std::string next = i == c.links ? "real.txt" : "link" + std::to_string(i + 1);
      ASSERT_EQ(::symlink(next.c_str(), (chain + "/link" + std::to_string(i)).c_str()), 0);
    }
    const std::string first = chain + "/link1";
    // The kernel's own answer is taken first, so a machine with another limit fails here and not
    // in the save. The temporary descriptor is closed at the end of this statement.
    EXPECT_EQ(FileDescriptor(::open(first.c_str(), O_RDONLY | O_CLOEXEC)).valid(), c.saves)
        << "the kernel opens it or not";

    const Status status = replaceWith(first, "new\n");

    if (c.saves) {
      ASSERT_TRUE(status.isOk()) << status.message();
      EXPECT_EQ(readFile(chain + "/real.txt"), "new\n");
      // The new bytes must land in real.txt at the end of the chain; a save that replaced the name
      // it was given would turn link1 into a plain file.
      EXPECT_TRUE(isLink(first));
    } else {
      EXPECT_EQ(status.message(), first + ": cannot save: Too many levels of symbolic links");
      EXPECT_EQ(readFile(chain + "/real.txt"), "old\n");
    }
    // The links plus real.txt: 41 entries for 40 links. A temporary file left by the save would
    // make one more.
    EXPECT_EQ(entries(chain).size(), static_cast<std::size_t>(c.links) + 1) << "nothing left beside";
  }
}

// In a sticky folder that all may write to, a link is followed only when it
// belongs to the user or to the folder's owner, to load as to save; links
// elsewhere are followed whoever owns them. A refused link is named, as
// reached: here through a link of the user's own.
TEST_F(LinksFollowed, FollowsLinksInSharedFoldersOnlyOfTheUserOrTheFolderOwner) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can give links and folders to other users";
  }
  // Bare numbers are enough, as chown() needs no account behind them. Two are used so that a link
  // can belong to neither the user nor the folder's owner.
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
  // mayFollow looks at owners only when both the sticky bit and write for others are set. 01777
  // has both; 0777 lacks the first and 01775 the second, so those links are followed although
  // another user owns them.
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
    // The umask can take bits from the mode given to mkdir(), so the exact mode is set here.
    ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
    const std::string link = shared + "/database.txt";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    // lchown() changes the link itself. chown() would follow it to the target, which is not
    // written until the next line.
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    writeFile(target, "old\n", 0644);
    std::string given = link;
    if (c.throughOwnLink) {
      given = path("own" + std::to_string(made));
      ASSERT_EQ(::symlink(link.c_str(), given.c_str()), 0);
    }
    std::string refused = link;
    refused += " is a link to ";
    refused += target;
    refused += " owned by another user in a folder open to all; it is not followed";

    // followLinks overwrites its argument on success, and the save below needs the path as given.
    std::string resolved = given;
    const Status opened = followLinks(resolved);
    const FileDescriptor loaded(opened.isOk() ? ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC) : -1);
    const Status saved = replaceWith(given, "new\n");

    if (c.followed) {
      ASSERT_TRUE(loaded.valid()) << opened.message();
      // Read after the save, yet still the old bytes: the descriptor was opened before it, and the
      // save must put a new file in place rather than write into this one.
      EXPECT_EQ(readAll(loaded.get()), "old\n");
      ASSERT_TRUE(saved.isOk()) << saved.message();
      EXPECT_EQ(readFile(target), "new\n");
    } else {
      EXPECT_FALSE(loaded.valid());
      EXPECT_EQ(opened.code(), Status::Code::refused);
      EXPECT_EQ(opened.message(), refused);
      std::string message = given + ": cannot save: ";
      message += refused;
      EXPECT_EQ(saved.message(), message);
      EXPECT_EQ(readFile(target), "old\n");
    }
    EXPECT_TRUE(isLink(link));
    EXPECT_EQ(entries(shared), std::vector<std::string>{"database.txt"});
  }
}

// A link that is a folder on the way is held to the same rule, however it
// is reached; its target is shown with control bytes escaped, so that the
// message sets nothing off on a terminal.
TEST_F(LinksFollowed, AppliesTheRuleToFoldersOnTheWay) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can give links to other users";
  }
  constexpr uid_t other = 1234;
  const std::string shared = path("shared");
  // The hex escape ends at "s", which is no hex digit; a letter from a to f there would be read as
  // part of it.
  const std::string inside = path("in\033]0;x\007side");
  ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(::mkdir(inside.c_str(), 0755), 0);
  writeFile(inside + "/database.txt", "old\n", 0644);
  ASSERT_EQ(::symlink(inside.c_str(), (shared + "/mine").c_str()), 0);
  ASSERT_EQ(::lchown((shared + "/mine").c_str(), other, other), 0);
  ASSERT_EQ(::symlink((shared + "/mine").c_str(), path("own").c_str()), 0);
  const std::string refused = shared + "/mine is a link to " + path("in\\x1b]0;x\\x07side") +
                              " owned by another user in a folder open to all; it is not followed";
  // All three reach the same link, so one message fits them. In the last, "." is passed over and
  // the first "mine" is refused before ".." is looked at.
  for (const std::string& given :
       {shared + "/mine/database.txt", path("own/database.txt"), shared + "/./mine/../mine/database.txt"}) {
    SCOPED_TRACE(given);
    std::string resolved = given;
    const Status followed = followLinks(resolved);
    EXPECT_EQ(followed.code(), Status::Code::refused);
    EXPECT_EQ(followed.message(), refused);
    std::string cannotSave = given;
    cannotSave += ": cannot save: ";
    cannotSave += refused;
    EXPECT_EQ(replaceWith(given, "new\n").message(), cannotSave);
    EXPECT_EQ(readFile(inside + "/database.txt"), "old\n");
  }
}

// Links are followed component by component to a path without links: the
// folders on the way, a last component that does not exist, and "..".
TEST_F(LinksFollowed, ResolvesEveryComponent) {
  ASSERT_EQ(::mkdir(path("real").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(path("real/sub").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("real/sub", path("via").c_str()), 0);
  // From real/sub, ".." leads to real, then sub/file is added. A link's target starts from the
  // folder reached, here real/sub, and not from "via" as typed.
  ASSERT_EQ(::symlink("../sub/file", path("real/sub/up").c_str()), 0);
  struct Case {
    std::string given;
    std::string resolved;
  };
  // Neither "file" nor "missing" is created. The first name that lstat() does not find ends the
  // search for links, and what remains, such as "more", is joined on unchecked.
  const std::vector<Case> cases = {
      {path("via/file"), path("real/sub/file")},
      {path("via/up"), path("real/sub/file")},
      {path("via/missing/more"), path("real/sub/missing/more")},
      {path("real/./sub/../sub/file"), path("real/sub/file")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    std::string resolved = c.given;
    ASSERT_TRUE(followLinks(resolved).isOk());
    EXPECT_EQ(resolved, c.resolved);
  }
}

}  // namespace
