// End-to-end tests of sessions side by side: other sessions and programs
// replace, rewrite or remove database.txt while a session runs.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dialogue.h"
#include "fixtures.h"
#include "gtest/gtest.h"
#include "process.h"
#include "terminal.h"

namespace {

namespace fs = std::filesystem;

// Replaces the folder's database.txt as another session's save would.
void replaceDatabase(const TempFolder& folder, const std::string& content) {
  folder.write("replacement", content);
  ASSERT_EQ(std::rename(folder.file("replacement").c_str(), folder.file("database.txt").c_str()), 0);
}

// A session that only listed leaves a file that another program replaced
// meanwhile exactly as it is, even one in a form it would rewrite.
TEST(QuimbrelSideBySide, ListingSessionLeavesAReplacedFileAlone) {
  const TempFolder folder;
  folder.write("database.txt", "1\nKayak|Bay|u|Paddle| 2012|8\n");
  TerminalSession terminal(folder.path());
  ASSERT_TRUE(terminal.waitFor(MENU_END));
  const std::string theirs = "1\nTheirs|Hill|w|Ski| 2013|1\n";
  replaceDatabase(folder, theirs);
  const Stamp replaced = stampOf(folder.file("database.txt"));
  terminal.type("a\r");
  ASSERT_TRUE(terminal.waitFor(MENU_END));
  terminal.type("q\r");
  EXPECT_EQ(terminal.wait(), 0);
  EXPECT_EQ(folder.read("database.txt"), theirs);
  EXPECT_TRUE(stampOf(folder.file("database.txt")) == replaced);

  // Nor is a deleted database made again.
  TerminalSession second(folder.path());
  ASSERT_TRUE(second.waitFor(MENU_END));
  ASSERT_EQ(::unlink(folder.file("database.txt").c_str()), 0);
  second.type("q\r");
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(files(folder), std::vector<std::string>{});
}

// A session that added activities to a file that changed meanwhile saves
// them after what is in the file now, and says so; a changed file that cannot
// be loaded is a failed save that overwrites nothing (tried once more at the
// end of the input).
TEST(QuimbrelSideBySide, AdditionsGoAfterWhatAnotherSessionSaved) {
  const std::string note =
      "quimbrel: database.txt was changed by another program during this session; this session's "
      "activities were saved after the 2 activities found in it\n";
  struct Case {
    const char* name;
    std::string theirs;
    std::string expected;
    std::string err;
    int status;
  };
  const std::string two = "2\n" + recordLine("One") + recordLine("Two");
  const std::string refusedCount =
      "quimbrel: database.txt:1: the count says 2 activities, but 1 line follows; database.txt was left as "
      "it is: correct the count on line 1 or the lines after it\n";
  for (const Case& test :
       {Case{"saved by another session", two,
             "3\n" + recordLine("One") + recordLine("Two") + recordLine("Mine"), note, 0},
        Case{
            "refused", "2\n" + recordLine("One"), "2\n" + recordLine("One"),
            refusedCount + refusedCount +
                "quimbrel: 1 activity added in this session was not saved; here it is as a database line:\n" +
                recordLine("Mine"),
            1}}) {
    SCOPED_TRACE(test.name);
    const TempFolder folder;
    const TempFolder io;
    TerminalSession terminal(folder.path(), errorsTo(io.file("err")));
    createDatabase(terminal, 1);
    addActivity(terminal, "Mine");
    ASSERT_TRUE(terminal.waitFor(MENU_END));
    folder.write("database.txt", test.theirs);
    // The input ends after the quit, so that a failed save is final.
    terminal.type("q\r");
    if (test.status != 0) {
      // The failed save shows the menu again.
      ASSERT_TRUE(terminal.waitFor(MENU_END));
    }
    EXPECT_EQ(test.status == 0 ? terminal.wait() : endInput(terminal), test.status);
    EXPECT_EQ(folder.read("database.txt"), test.expected);
    EXPECT_EQ(io.read("err"), test.err);
    EXPECT_EQ(files(folder), ONLY_DATABASE);
  }
}

// The folder is removed under a running session: the save says so, rather
// than what the system answers to a file made in a removed folder.
TEST(QuimbrelSideBySide, FolderRemovedDuringTheSessionIsNamedAsSuch) {
  const std::string gone = "quimbrel: database.txt: cannot save: its folder no longer exists\n";
  const TempFolder parent;
  const std::string folder = parent.file("catalogue");
  std::filesystem::create_directory(folder);
  const TempFolder io;
  TerminalSession terminal(folder, errorsTo(io.file("err")));
  createDatabase(terminal, 2);
  addActivity(terminal, "Mine");
  ASSERT_TRUE(terminal.waitFor(MENU_END));
  std::filesystem::remove_all(folder);
  terminal.type("q\r");
  ASSERT_TRUE(terminal.waitFor(MENU_END));
  EXPECT_EQ(io.read("err"), gone);
  EXPECT_EQ(endInput(terminal), 1);
  EXPECT_EQ(io.read("err"), gone + gone +
                                "quimbrel: 1 activity added in this session was not saved; here it is as a "
                                "database line:\n" +
                                recordLine("Mine"));
}

// Sessions started together in one folder, some adding and some only
// listing, all quitting at once: every activity added is saved exactly once.
TEST(QuimbrelSideBySide, EverySessionsAdditionsAreSavedOnce) {
  for (const int sessions : {2, 16}) {
    SCOPED_TRACE(std::to_string(sessions) + " sessions");
    const TempFolder folder;
    std::vector<std::unique_ptr<TerminalSession>> terminals;
    terminals.reserve(static_cast<std::size_t>(sessions));
    std::vector<std::string> expected;
    for (int i = 0; i < sessions; ++i) {
      terminals.push_back(std::make_unique<TerminalSession>(folder.path()));
    }
    for (int i = 0; i < sessions; ++i) {
      TerminalSession& terminal = *terminals[static_cast<std::size_t>(i)];
      createDatabase(terminal, 2);
      // Every third session only lists.
      const int additions = i % 3 == 2 ? 0 : 1 + i % 2;
      for (int added = 0; added < additions; ++added) {
        const std::string title = "S" + std::to_string(i) + "A" + std::to_string(added);
        addActivity(terminal, title);
        expected.push_back(recordLine(title));
      }
      ASSERT_TRUE(terminal.waitFor(MENU_END));
      terminal.type("a\r");
      ASSERT_TRUE(terminal.waitFor(MENU_END));
    }
    for (auto& terminal : terminals) {
      terminal->type("q\r");
    }
    for (auto& terminal : terminals) {
      EXPECT_EQ(terminal->wait(), 0);
    }
    const std::optional<std::string> saved = folder.read("database.txt");
    ASSERT_TRUE(saved.has_value());
    std::vector<std::string> lines;
    std::size_t start = saved->find('\n') + 1;
    EXPECT_EQ(saved->substr(0, start), std::to_string(expected.size()) + "\n");
    for (std::size_t end = saved->find('\n', start); end != std::string::npos;
         end = saved->find('\n', start)) {
      lines.push_back(saved->substr(start, end + 1 - start));
      start = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(files(folder), ONLY_DATABASE);
  }
}

// Runs 'arguments' (a program looked up in PATH, and its arguments) with its
// output thrown away; its exit status, or -1.
int runCommand(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    return -1;
  }
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0 || ::dup2(null, STDERR_FILENO) < 0) {
      ::_exit(126);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int waitStatus = 0;
  if (::waitpid(pid, &waitStatus, 0) != pid || !WIFEXITED(waitStatus)) {
    return -1;
  }
  return WEXITSTATUS(waitStatus);
}

// A small ext2 file system with 128-byte inodes, which keep times in whole
// seconds, mounted from an image in a folder of its own, and unmounted when
// the object goes.
class CoarseTimeFileSystem {
 public:
  CoarseTimeFileSystem() {
    const std::string image = folder_.file("image");
    mountPoint_ = folder_.file("mounted");
    fs::create_directory(mountPoint_);
    folder_.write("image", "");
    fs::resize_file(image, std::uintmax_t{4} << 20);
    if (runCommand({"mkfs.ext2", "-q", "-F", "-I", "128", image}) != 0) {
      reason_ = "mkfs.ext2 cannot make a file system here";
      return;
    }
    if (runCommand({"mount", "-o", "loop", image, mountPoint_}) != 0) {
      reason_ = "cannot mount a loop image here (root and a loop device are needed)";
      return;
    }
    mounted_ = true;
  }
  CoarseTimeFileSystem(const CoarseTimeFileSystem&) = delete;
  CoarseTimeFileSystem& operator=(const CoarseTimeFileSystem&) = delete;
  CoarseTimeFileSystem(CoarseTimeFileSystem&&) = delete;
  CoarseTimeFileSystem& operator=(CoarseTimeFileSystem&&) = delete;
  ~CoarseTimeFileSystem() {
    if (mounted_ && runCommand({"umount", mountPoint_}) != 0) {
      // Still busy: detached now, unmounted once no longer used.
      static_cast<void>(runCommand({"umount", "-l", mountPoint_}));
    }
  }

  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  const std::string& path() const { return mountPoint_; }

 private:
  TempFolder folder_;
  std::string mountPoint_;
  bool mounted_ = false;
  std::string reason_;
};

// Another program rewrites database.txt in place, to the same size, after the
// session loaded it, on a file system that counts whole seconds: its size,
// inode and times may not tell, but its bytes do, and a session that added
// nothing leaves it as it is.
TEST(QuimbrelSideBySide, SameSizeRewriteWithinATickIsKept) {
  const CoarseTimeFileSystem fileSystem;
  if (!fileSystem.mounted()) {
    GTEST_SKIP() << fileSystem.reason();
  }
  const std::string old = "01\nOld|L|s|D|2012|8\n";
  const std::string theirs = "01\nNew|L|s|D|2012|8\n";
  const std::string path = fileSystem.path() + "/database.txt";
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << old;
  }
  TerminalSession terminal(fileSystem.path());
  ASSERT_TRUE(terminal.waitFor("(Q)uit and save changes\r\n\r\n"));
  {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(3);
    file << "New";
  }
  terminal.type("q\r");
  EXPECT_EQ(terminal.wait(), 0);
  std::ifstream file(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()), theirs);
  file.close();
  EXPECT_EQ(fs::remove(path), true);
}

// Another program's rewrite in place, to the same size, after the load is
// kept by a session that rewrites the file, however recent the file's last
// change before the load.
TEST(QuimbrelSideBySide, SameSizeRewriteSoonAfterAnEarlierChangeIsKept) {
  const std::string old = "1\nOld|L|s|D| 2012|8\n";
  const std::string theirs = "1\nNew|L|s|D| 2012|8\n";
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const TempFolder folder;
    folder.write("database.txt", old);
    TerminalSession terminal(folder.path());
    ASSERT_TRUE(terminal.waitFor(MENU_END));
    {
      std::fstream file(folder.file("database.txt"), std::ios::binary | std::ios::in | std::ios::out);
      file.seekp(2);
      file << "New";
    }
    terminal.type("q\r");
    EXPECT_EQ(terminal.wait(), 0);
    EXPECT_EQ(folder.read("database.txt"), theirs);
    EXPECT_EQ(files(folder), ONLY_DATABASE);
  }
}

}  // namespace
