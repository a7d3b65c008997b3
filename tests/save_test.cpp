// End-to-end tests of the save: the program is run with a library preloaded
// (syscallTrace.cpp) that logs the calls that make the save last and makes
// them fail on request.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "process.h"
#include "terminal.h"

#ifndef QUIMBREL_TRACE_LIBRARY
#error "QUIMBREL_TRACE_LIBRARY must name the library that traces the program's system calls"
#endif

namespace {

namespace fs = std::filesystem;

// What the folder holds before the program starts, what it is given to type,
// and what it saves.
struct Start {
  const char* name;
  std::optional<std::string> before;  // database.txt, or none: a new database
  std::string input;
  std::string after;
  // When not empty, database.txt is a link to a file of this name beside it.
  std::string linkedName;
};

// The blank before the season code is dropped when the file is saved again.
const std::string UNSAVED = "1\nA|B| s|C|2012|8\n";
const std::string SAVED = "1\nA|B|s|C|2012|8\n";

const std::vector<Start> STARTS = {
    {"new database", std::nullopt, "2\nq\n", "0\n", ""},
    {"existing file", UNSAVED, "q\n", SAVED, ""},
};

// An existing file is given away before the save, which must keep that.
constexpr uid_t OWNER = 1234;
constexpr gid_t GROUP = 5678;
constexpr mode_t MODE = 0604;

struct Traced {
  RunResult result;
  // The log, with what changes from run to run written as
  //   F           the program's folder
  //   #N          the number of an unnamed file
  //   .quimbrel-X a temporary name
  //   fd/N        a descriptor number
  std::vector<std::string> calls;
};

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Sets the folder up as 'start' says; returns the name of the file the save
// replaces.
std::string prepare(const TempFolder& folder, const Start& start) {
  std::string target = start.linkedName.empty() ? "database.txt" : start.linkedName;
  if (!start.linkedName.empty()) {
    fs::create_symlink(start.linkedName, folder.file("database.txt"));
  }
  if (start.before) {
    folder.write(target, *start.before);
    if (::geteuid() == 0) {
      EXPECT_EQ(::chown(folder.file(target).c_str(), OWNER, GROUP), 0);
    }
    EXPECT_EQ(::chmod(folder.file(target).c_str(), MODE), 0);
  }
  return target;
}

// The file the save replaced holds 'after', with the old owner, group and mode
// where there was an old file, and nothing else is left in the folder.
void expectSaved(const TempFolder& folder, const Start& start, const std::string& target) {
  EXPECT_EQ(folder.read(target), start.after);
  std::vector<std::string> expected = {target};
  if (!start.linkedName.empty()) {
    expected.emplace_back("database.txt");
    EXPECT_TRUE(fs::is_symlink(folder.file("database.txt")));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files(folder), expected);
  if (start.before) {
    struct stat status {};
    ASSERT_EQ(::stat(folder.file(target).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, MODE);
    if (::geteuid() == 0) {
      EXPECT_EQ(status.st_uid, OWNER);
      EXPECT_EQ(status.st_gid, GROUP);
    }
  }
}

// Replaces each 'prefix' in 'text', with the run of 'run' characters after
// it, by 'replacement'.
void replaceAll(std::string& text, const std::string& prefix, const std::string& run,
                const std::string& replacement) {
  for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at)) {
    std::size_t end = text.find_first_not_of(run, at + prefix.size());
    if (end == std::string::npos) {
      end = text.size();
    }
    text.replace(at, end - at, replacement);
    at += replacement.size();
  }
}

Traced runTraced(const TempFolder& folder, const std::string& input, const std::string& fail) {
  const TempFolder logFolder;
  const std::string log = logFolder.file("log");
  // An ASan runtime wants to be loaded first, ahead of any preloaded library.
  const char* asanOptions = std::getenv("ASAN_OPTIONS");
  RunOptions options;
  options.environment = {
      std::string("LD_PRELOAD=") + QUIMBREL_TRACE_LIBRARY,
      "QUIMBREL_TRACE=" + log,
      "QUIMBREL_FAIL=" + fail,
      std::string("ASAN_OPTIONS=") + (asanOptions != nullptr ? asanOptions : "") +
          ":verify_asan_link_order=0",
  };
  Traced traced;
  traced.result = runProgram(folder.path(), input, options);

  const std::string where = fs::canonical(folder.path()).string();
  std::istringstream lines(readFile(log));
  for (std::string line; std::getline(lines, line);) {
    replaceAll(line, where, "", "F");
    replaceAll(line, "#", "0123456789", "#N");
    replaceAll(line, "/proc/self/fd/", "0123456789", "/proc/self/fd/N");
    replaceAll(line, ".quimbrel-", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789",
               ".quimbrel-X");
    traced.calls.push_back(line);
  }
  return traced;
}

// The expected calls, with {target} standing for the name replaced.
std::vector<std::string> expectedCalls(std::vector<std::string> calls, const std::string& target) {
  for (std::string& call : calls) {
    const std::size_t at = call.find("{target}");
    if (at != std::string::npos) {
      call.replace(at, std::string("{target}").size(), target);
    }
  }
  return calls;
}

TEST(QuimbrelSaveCalls, NewFileIsSyncedBeforeItIsNamedAndTheFolderAfterTheRename) {
  for (const Start& start : STARTS) {
    SCOPED_TRACE(start.name);
    const TempFolder folder;
    const std::string target = prepare(folder, start);

    const Traced traced = runTraced(folder, start.input, "");

    EXPECT_EQ(traced.result.status, 0);
    EXPECT_EQ(traced.result.err, "");
    EXPECT_EQ(traced.calls, expectedCalls(
                                {
                                    "openat tmpfile F = ok",
                                    "fsync file F/#N (deleted) = ok",
                                    "linkat F/#N (deleted) F/.quimbrel-X = ok",
                                    "rename F/.quimbrel-X F/{target} = ok",
                                    "fsync folder F = ok",
                                },
                                target));
    expectSaved(folder, start, target);
  }
}

// Every way of naming the new file, down to a named temporary file, saves
// the same; the last start fits a temporary name beside the longest name.
TEST(QuimbrelSaveCalls, FallsBackWhenTheNewFileCannotBeNamed) {
  struct Case {
    const char* fail;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"emptylink:ENOENT",
       {
           "openat tmpfile F = ok",
           "fsync file F/#N (deleted) = ok",
           "linkat F/#N (deleted) F/.quimbrel-X = ENOENT",
           "linkat /proc/self/fd/N F/.quimbrel-X = ok",
           "rename F/.quimbrel-X F/{target} = ok",
           "fsync folder F = ok",
       }},
      {"linkat:EXDEV",
       {
           "openat tmpfile F = ok",
           "fsync file F/#N (deleted) = ok",
           "linkat F/#N (deleted) F/.quimbrel-X = EXDEV",
           "linkat /proc/self/fd/N F/.quimbrel-X = EXDEV",
           "openat create F/.quimbrel-X = ok",
           "fsync file F/.quimbrel-X = ok",
           "rename F/.quimbrel-X F/{target} = ok",
           "fsync folder F = ok",
       }},
      {"tmpfile:EOPNOTSUPP",
       {
           "openat tmpfile F = EOPNOTSUPP",
           "openat create F/.quimbrel-X = ok",
           "fsync file F/.quimbrel-X = ok",
           "rename F/.quimbrel-X F/{target} = ok",
           "fsync folder F = ok",
       }},
  };
  std::vector<Start> starts = STARTS;
  starts.push_back({"link to a 255-byte name", UNSAVED, "q\n", SAVED, std::string(255, 'd')});
  for (const Case& c : cases) {
    for (const Start& start : starts) {
      SCOPED_TRACE(std::string(c.fail) + ", " + start.name);
      const TempFolder folder;
      const std::string target = prepare(folder, start);

      const Traced traced = runTraced(folder, start.input, c.fail);

      EXPECT_EQ(traced.result.status, 0);
      EXPECT_EQ(traced.result.err, "");
      EXPECT_EQ(traced.calls, expectedCalls(c.calls, target));
      expectSaved(folder, start, target);
    }
  }
}

// A failed save leaves the old file as it was, or no file for a new database,
// and nothing else; except a failed sync of the folder, which comes after the
// new file is in place. The end of the input after "q" tries once more: a new
// database fails again (status 1); a session on an existing file added
// nothing, so its failed rewrite loses nothing (status 0, a note); the sync
// of the folder, which fails only once, is done then (status 0).
TEST(QuimbrelSaveCalls, FailedCallEndsInACleanFailedSave) {
  const std::string nothingLost = " (nothing was added in this session, so database.txt stays as it was)";
  struct Case {
    const char* fail;
    std::string message;
    bool inPlace;
  };
  const std::vector<Case> cases = {
      {"fsync:EIO", "quimbrel: database.txt: cannot save: Input/output error", false},
      {"fsync:ENOSPC", "quimbrel: database.txt: cannot save: No space left on device", false},
      {"rename:EIO", "quimbrel: database.txt: cannot save: Input/output error", false},
      {"linkat:EXDEV,fsync:EIO", "quimbrel: database.txt: cannot save: Input/output error", false},
      {"linkat:EXDEV,rename:EIO", "quimbrel: database.txt: cannot save: Input/output error", false},
      {"dirfsync:EIO", "quimbrel: database.txt: saved, but not synced to disk: Input/output error", true},
  };
  for (const Case& c : cases) {
    for (const Start& start : STARTS) {
      SCOPED_TRACE(std::string(c.fail) + ", " + start.name);
      const TempFolder folder;
      const std::string target = prepare(folder, start);

      const Traced traced = runTraced(folder, start.input, c.fail);

      const bool existing = start.before.has_value();
      EXPECT_EQ(traced.result.status, existing || c.inPlace ? 0 : 1);
      EXPECT_EQ(firstLine(traced.result.err), c.message + (existing && !c.inPlace ? nothingLost : ""));
      if (c.inPlace) {
        expectSaved(folder, start, target);
        continue;
      }
      EXPECT_EQ(folder.read(target), start.before);
      EXPECT_EQ(files(folder), start.before ? std::vector<std::string>{target} : std::vector<std::string>{})
          << "no temporary file is left";
    }
  }
}

}  // namespace

namespace {

// When only the sync of the folder fails, the new file is in place: quitting
// again, or the input's end, writes nothing more, but syncs the folder.
TEST(QuimbrelSaveCalls, FailedFolderSyncIsNotSavedTwice) {
  const std::string activity = "n\nT\nL\nu\nD\n1\n2\n";
  struct Case {
    const char* name;
    std::string input;
    int status;
  };
  for (const Case& c : {Case{"quit again", "5\n" + activity + "q\nq\n", 0},
                        Case{"the input ends", "5\n" + activity + "q\n", 0}}) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    const Traced traced = runTraced(folder, c.input, "dirfsync:EIO");
    EXPECT_EQ(traced.result.status, c.status);
    EXPECT_EQ(traced.result.err,
              "quimbrel: database.txt: saved, but not synced to disk: Input/output error\n");
    EXPECT_EQ(traced.calls.back(), "fsync folder F = ok");
    EXPECT_EQ(std::count_if(traced.calls.begin(), traced.calls.end(),
                            [](const std::string& call) { return call.rfind("rename", 0) == 0; }),
              1);
    EXPECT_EQ(folder.read("database.txt"), "1\nT|L|u|D|1|2\n");
    EXPECT_EQ(files(folder), std::vector<std::string>{"database.txt"});
  }
}

// A folder whose sync fails every time: the activity is in the new file, but
// never known to be on the disk, so no save says that nothing was lost, and
// once the input has ended the activity is given on standard error to keep.
TEST(QuimbrelSaveCalls, FolderSyncThatKeepsFailingLosesNothingUnsaid) {
  const std::string activity = "n\nT\nL\nu\nD\n1\n2\n";
  const std::string unsynced = "quimbrel: database.txt: saved, but not synced to disk: Input/output error\n";
  const std::string recovery =
      "quimbrel: 1 activity added in this session was not saved; here it is as a database line:\n"
      "T|L|u|D|1|2\n";
  struct Case {
    const char* name;
    std::string input;
    std::string err;
  };
  // The line of each failed save, 'saves' times, then the recovery lines.
  const auto errors = [&](int saves) {
    std::string text;
    for (int i = 0; i < saves; ++i) {
      text += unsynced;
    }
    return text += recovery;
  };
  for (const Case& c : {Case{"quit twice, then the input ends", "5\n" + activity + "q\nq\n", errors(3)},
                        Case{"the input ends", "5\n" + activity + "q\n", errors(2)}}) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    const Traced traced = runTraced(folder, c.input, "dirfsyncs:EIO");
    EXPECT_EQ(traced.result.status, 1);
    EXPECT_EQ(traced.result.err, c.err);
    EXPECT_EQ(folder.read("database.txt"), "1\nT|L|u|D|1|2\n");
    EXPECT_EQ(files(folder), std::vector<std::string>{"database.txt"});
  }
}

}  // namespace

namespace {

// The answers of a new activity called 'title', from the menu on.
void addActivity(TerminalSession& terminal, const std::string& title) {
  const std::string menuEnd = "(Q)uit and save changes\r\n\r\n";
  ASSERT_TRUE(terminal.waitFor(menuEnd));
  for (const auto& [prompt, answer] :
       std::vector<std::pair<std::string, std::string>>{{"", "n"},
                                                        {"Enter activity title: ", title},
                                                        {"Enter activity location: ", "Bay"},
                                                        {"(W)inter\r\n\r\n", "u"},
                                                        {"Enter activity description: ", "Paddle"},
                                                        {"Year (e.g. 2012): \r\n", "2012"},
                                                        {"Month (e.g. 8): \r\n", "8"}}) {
    if (!prompt.empty()) {
      ASSERT_TRUE(terminal.waitFor(prompt));
    }
    terminal.type(answer + "\r");
  }
  ASSERT_TRUE(terminal.waitFor(menuEnd));
}

std::string line(const std::string& title) { return title + "|Bay|u|Paddle|2012|8\n"; }

// A save whose sync of the folder failed has put its file in place: every
// later save writes what that file holds (or whatever another program put
// there since) and this session's later additions, each exactly once, under
// a count line that counts them.
TEST(QuimbrelSaveAfterFailedFolderSync, KeepsWhatTheFileHoldsAndAddsTheRest) {
  const std::string unsynced = "quimbrel: database.txt: saved, but not synced to disk: Input/output error\n";
  const std::string merged =
      "quimbrel: database.txt was changed by another program during this session; this session's "
      "activities were saved after the ";
  struct Case {
    const char* name;
    // What the other program writes before the first "q", and after it.
    std::optional<std::string> before;
    std::optional<std::string> after;
    std::string saved;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"merged, then another addition", "1\n" + line("B1"), std::nullopt,
       "3\n" + line("B1") + line("A1") + line("A2"), unsynced + merged + "2 activities found in it\n"},
      {"written, then replaced, then another addition", std::nullopt, "1\n" + line("B1"),
       "2\n" + line("B1") + line("A2"), unsynced + merged + "1 activity found in it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    const TempFolder io;
    TerminalOptions options;
    options.errorFile = io.file("err");
    options.environment.emplace_back("LD_PRELOAD", QUIMBREL_TRACE_LIBRARY);
    options.environment.emplace_back("QUIMBREL_FAIL", "dirfsync:EIO");
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    options.environment.emplace_back(
        "ASAN_OPTIONS", std::string(asanOptions != nullptr ? asanOptions : "") + ":verify_asan_link_order=0");
    TerminalSession terminal(folder.path(), options);
    ASSERT_TRUE(terminal.waitFor("How many entries maximum do you wish to create? "));
    terminal.type("5\r");
    addActivity(terminal, "A1");
    if (c.before) {
      folder.write("database.txt", *c.before);
    }
    terminal.type("q\r");
    addActivity(terminal, "A2");
    if (c.after) {
      folder.write("replacement", *c.after);
      ASSERT_EQ(std::rename(folder.file("replacement").c_str(), folder.file("database.txt").c_str()), 0);
    }
    terminal.type("q\r");
    EXPECT_EQ(terminal.wait(), 0);
    EXPECT_EQ(folder.read("database.txt"), c.saved);
    EXPECT_EQ(io.read("err"), c.err);
    EXPECT_EQ(files(folder), std::vector<std::string>{"database.txt"});
  }
}

}  // namespace

namespace {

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

// Sleeps until a new second has just begun, so that what follows shortly
// falls within one tick of a file system that counts whole seconds.
void waitForANewSecond() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto intoSecond = now - std::chrono::duration_cast<std::chrono::seconds>(now);
  std::this_thread::sleep_for(std::chrono::seconds(1) - intoSecond + std::chrono::milliseconds(5));
}

// Another program rewrites database.txt in place, to the same size, within
// the second it was written and the session loaded it: its size, inode and
// times cannot tell,
// but its bytes do, and a session that added nothing leaves it as it is.
TEST(QuimbrelCoarseTimes, SameSizeRewriteWithinATickIsKept) {
  const CoarseTimeFileSystem fileSystem;
  if (!fileSystem.mounted()) {
    GTEST_SKIP() << fileSystem.reason();
  }
  const std::string old = "01\nOld|L|s|D|2012|8\n";
  const std::string theirs = "01\nNew|L|s|D|2012|8\n";
  const std::string path = fileSystem.path() + "/database.txt";
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    // The file is written, loaded and rewritten, all within one second.
    waitForANewSecond();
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
  }
  EXPECT_EQ(fs::remove(path), true);
}

}  // namespace
