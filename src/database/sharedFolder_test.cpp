// The folder's lock: held by a save until it ends, waited for by another, and
// a wait that is told of, or given up, only as its LockWait says.
#include "database/sharedFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/fileDescriptor.h"
#include "base/writer.h"
#include "database/saveTarget.h"
#include "testFolder.h"

namespace {

// database.txt -> data/real.txt
class FolderLock : public TestFolder {
 protected:
  void SetUp() override {
    TestFolder::SetUp();
    ASSERT_EQ(::mkdir(path("data").c_str(), 0755), 0);
    writeFile(path("data/real.txt"), "old\n", 0644);
    ASSERT_EQ(::symlink("data/real.txt", path("database.txt").c_str()), 0);
  }

  // Whether another open file description can lock 'folder' now.
  static bool lockable(const std::string& folder) {
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_TRUE(fd.valid()) << folder;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
      return true;
    }
    EXPECT_EQ(errno, EWOULDBLOCK);
    return false;
  }
};

// A wait that records what the lock asks of it, and answers each pause as
// 'answer' says, given the pause's number (from 1) and itself. The lock
// calls plain functions: they act on the one scripted wait that lives.
class ScriptedWait final : public LockWait {
 public:
  using Answer = std::function<Status::Code(int pause, const ScriptedWait& wait)>;
  explicit ScriptedWait(Answer answer) : LockWait{pauseScripted, tellScripted}, answer_(std::move(answer)) {
    current = this;
  }
  ScriptedWait(const ScriptedWait&) = delete;
  ScriptedWait& operator=(const ScriptedWait&) = delete;
  ScriptedWait(ScriptedWait&&) = delete;
  ScriptedWait& operator=(ScriptedWait&&) = delete;
  ~ScriptedWait() { current = nullptr; }

  static Status pauseScripted(int milliseconds) {
    const Status::Code code = current->answer_(++current->pauses, *current);
    if (code != Status::Code::ok) {
      return Status::error(code, "");
    }
    return current->plain_.pause(milliseconds);
  }
  static void tellScripted(const std::string& path) {
    current->told.push_back(path);
    current->toldAfter = std::chrono::steady_clock::now() - current->started;
    current->pausesBeforeTold = current->pauses;
  }

  const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  int pauses = 0;
  std::vector<std::string> told;
  std::chrono::steady_clock::duration toldAfter{};
  int pausesBeforeTold = 0;

 private:
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): the wait the lock calls
  static inline ScriptedWait* current = nullptr;
  Answer answer_;
  PlainLockWait plain_;
};

TEST_F(FolderLock, SaveTargetLocksTheFolderOfTheResolvedFileUntilItEnds) {
  {
    PlainLockWait wait;
    SaveTarget target;
    const Status opened = target.open(path("database.txt"), wait);
    ASSERT_TRUE(opened.isOk()) << opened.message();
    EXPECT_TRUE(target.locked());
    EXPECT_EQ(target.path(), path("data/real.txt"));
    EXPECT_FALSE(lockable(path("data")));
    EXPECT_TRUE(lockable(folder_)) << "the link's folder is not the one locked";

    ASSERT_TRUE(target.create().isOk());
    target.writer().write("new\n");
    const Status replaced = target.replace();
    ASSERT_TRUE(replaced.isOk()) << replaced.message();
    EXPECT_FALSE(lockable(path("data"))) << "held after a replacement";
    EXPECT_EQ(entries(path("data")), std::vector<std::string>{"real.txt"}) << "no lock file";
  }
  EXPECT_TRUE(lockable(path("data")));
  EXPECT_EQ(readFile(path("data/real.txt")), "new\n");
}

// The child reports each pause of its wait through a pipe: each byte is a try
// at the lock that found it held. The test thus knows that the child is in
// the lock's wait, refused, before it looks, whatever the machine's load.
// Those who only look share the lock, and find it taken while a save holds it.
TEST_F(FolderLock, LookersShareTheLockThatASaveHoldsAlone) {
  const auto opened = [this] {
    return FileDescriptor(::open(path("data").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  };
  {
    const FileDescriptor first = opened();
    const FileDescriptor second = opened();
    ASSERT_TRUE(lockFolderToLook(first.get()).isOk());
    ASSERT_TRUE(lockFolderToLook(second.get()).isOk());
    EXPECT_FALSE(lockable(path("data"))) << "a save waits while anyone looks";
  }
  {
    PlainLockWait wait;
    SaveTarget target;
    ASSERT_TRUE(target.open(path("database.txt"), wait).isOk());
    const FileDescriptor third = opened();
    const Status refused = lockFolderToLook(third.get());
    EXPECT_EQ(refused.code(), Status::Code::failed);
    EXPECT_EQ(refused.systemError(), EWOULDBLOCK);
  }
  const FileDescriptor fourth = opened();
  EXPECT_TRUE(lockFolderToLook(fourth.get()).isOk()) << "free again once the save is over";
}

TEST_F(FolderLock, SecondSaveWaitsForTheFirst) {
  // The child is started before the lock is taken: one that inherited the
  // locked descriptor would hold the lock too.
  std::array<int, 2> go{};
  std::array<int, 2> tries{};
  ASSERT_EQ(::pipe2(go.data(), O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(tries.data(), O_CLOEXEC), 0);
  FileDescriptor goRead(go[0]);
  FileDescriptor goWrite(go[1]);
  FileDescriptor triesRead(tries[0]);
  FileDescriptor triesWrite(tries[1]);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child's own copy of the pipe's end, for the plain function below.
    static int triesFd = -1;
    triesFd = triesWrite.get();
    LockWait wait = PlainLockWait();
    wait.pause = [](int milliseconds) {
      static_cast<void>(::write(triesFd, "t", 1));
      return PlainLockWait().pause(milliseconds);
    };
    char byte = 0;
    goWrite.close();
    triesRead.close();
    if (::read(goRead.get(), &byte, 1) != 1) {
      ::_exit(2);
    }
    SaveTarget second;
    ::_exit(second.open(path("data/real.txt"), wait).isOk() ? 0 : 1);
  }
  goRead.close();
  triesWrite.close();
  PlainLockWait wait;
  auto target = std::make_unique<SaveTarget>();
  ASSERT_TRUE(target->open(path("database.txt"), wait).isOk());
  ASSERT_EQ(::write(goWrite.get(), "g", 1), 1);

  // A child that took the lock would end, and close the pipe, without a try.
  for (int refused = 0; refused < 3; ++refused) {
    char byte = 0;
    ASSERT_EQ(::read(triesRead.get(), &byte, 1), 1) << "the child took the lock held by the first";
  }
  int waitStatus = 0;
  EXPECT_EQ(::waitpid(child, &waitStatus, WNOHANG), 0) << "still waiting for the lock";

  target.reset();
  ASSERT_EQ(::waitpid(child, &waitStatus, 0), child);
  EXPECT_TRUE(WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0) << "locked once the first released it";
}

// A wait given up returns the pause's Status as it is, which the save's
// caller words; nothing is written.
TEST_F(FolderLock, WaitGivenUpByItsPause) {
  const FileDescriptor held(::open(path("data").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
  for (const Status::Code code : {Status::Code::interrupted, Status::Code::cancelled}) {
    SCOPED_TRACE(static_cast<int>(code));
    ScriptedWait wait(
        [code](int pause, const ScriptedWait&) { return pause == 3 ? code : Status::Code::ok; });
    SaveTarget target;
    const Status opened = target.open(path("database.txt"), wait);
    EXPECT_EQ(opened.code(), code);
    EXPECT_EQ(opened.systemError(), 0);
    EXPECT_EQ(opened.message(), "");
    EXPECT_EQ(wait.pauses, 3);
    EXPECT_TRUE(wait.told.empty());
    EXPECT_FALSE(target.locked());
  }
  EXPECT_EQ(readFile(path("data/real.txt")), "old\n");
}

// The user is told of a wait once, and never before it has lasted a second:
// a lock released sooner takes the save through without a word.
TEST_F(FolderLock, WaitIsToldOfOnceAfterASecond) {
  using std::chrono::seconds;
  FileDescriptor held(::open(path("data").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
  const FileDescriptor folder(::open(path("data").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

  // Held until the third pause after the line, then given up.
  ScriptedWait longWait([](int pause, const ScriptedWait& wait) {
    return !wait.told.empty() && pause == wait.pausesBeforeTold + 3 ? Status::Code::cancelled
                                                                    : Status::Code::ok;
  });
  EXPECT_EQ(lockFolder(folder.get(), "data/real.txt", longWait).code(), Status::Code::cancelled);
  EXPECT_EQ(longWait.told, std::vector<std::string>{"data/real.txt"});
  EXPECT_GE(longWait.toldAfter, seconds(1));

  // Let go at the third pause.
  ScriptedWait shortWait([&held](int pause, const ScriptedWait&) {
    if (pause == 3) {
      held.close();
    }
    return Status::Code::ok;
  });
  EXPECT_TRUE(lockFolder(folder.get(), "data/real.txt", shortWait).isOk());
  EXPECT_EQ(shortWait.pauses, 3);
  EXPECT_TRUE(shortWait.told.empty() || shortWait.toldAfter >= seconds(1)) << "told at once";
}

}  // namespace
