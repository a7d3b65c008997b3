// A scratch folder for the tests of the save's units, and what they look at
// in it.
#ifndef QUIMBREL_TEST_FOLDER_H
#define QUIMBREL_TEST_FOLDER_H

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
#include <thread>
#include <vector>

#include "base/fileDescriptor.h"
#include "database/saveTarget.h"
#include "database/sharedFolder.h"

// A wait for the folder's lock that never gives up and tells nobody.
struct PlainLockWait : LockWait {
  PlainLockWait()
      : LockWait{[](int milliseconds) {
                   std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
                   return Status::ok();
                 },
                 [](const std::string& /*path*/) {}} {}
};

// A fresh folder for each test, removed with everything in it afterwards.
// Replaces 'file' with 'content', as a save does.
inline Status replaceWith(const std::string& file, const std::string& content) {
  PlainLockWait wait;
  SaveTarget target;
  // A failed open or create ends the call at once with its own status, so writer() is used only
  // after both succeeded; otherwise the caller gets the status of replace().
  if (Status status = target.open(file, wait); !status.isOk()) {
    return status;
  }
  if (Status status = target.create(); !status.isOk()) {
    return status;
  }
  target.writer().write(content);
  return target.replace();
}

class TestFolder : public ::testing::Test {
 public:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so the pattern must be a writable string. It goes
    // into folder_ only after success, which leaves folder_ empty when no folder was made.
    std::string pattern = ::testing::TempDir() + "quimbrel_files_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    folder_ = pattern;
    // The mask belongs to the whole process. Fixing it at 022 makes the modes of new files
    // predictable: a file created with 0666 gets 0644.
    oldMask_ = ::umask(022);
  }

  void TearDown() override {
    ::umask(oldMask_);
    if (!folder_.empty()) {
      removeAll(folder_);
    }
  }

  static void removeAll(const std::string& path) {
    // With an error_code, remove_all reports a failure there instead of throwing, so cleaning up
    // can't end a test. Symbolic links are removed themselves, not what they point to.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }

  // The names in 'folder', sorted, without "." and "..".
  static std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // Both the constructor and increment() take the error code, so a folder that can't be opened
    // gives an empty list rather than an exception.
    for (std::filesystem::directory_iterator entry(folder, error);
         !error && entry != std::filesystem::end(entry); entry.increment(error)) {
      names.push_back(entry->path().filename().string());
    }
    // Directory order is unspecified; sorting lets tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string path(const std::string& name) const { return folder_ + "/" + name; }

  static void writeFile(const std::string& file, const std::string& content, mode_t mode) {
    FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    ASSERT_TRUE(fd.valid()) << file << ": " << std::strerror(errno);
    ASSERT_EQ(::write(fd.get(), content.data(), content.size()), static_cast<ssize_t>(content.size()));
    // open() applies the umask to the mode and ignores the mode for a file that already exists, so
    // it is set again here: 0666 would otherwise end as 0644.
    ASSERT_EQ(::fchmod(fd.get(), mode), 0);
  }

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
    // The marker tells a file that can't be opened from an empty one, which gives "".
    return fd.valid() ? readAll(fd.get()) : "<missing>";
  }

  static mode_t permissions(const std::string& file) {
    struct stat status {};
    EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
    // The mask keeps the set-user-ID, set-group-ID and sticky bits beside the nine permission
    // bits.
    return status.st_mode & 07777;
  }

  static bool isLink(const std::string& file) {
    struct stat status {};
    // lstat looks at the link itself, so a dangling link still counts.
    return ::lstat(file.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
  }

  static std::string linkTarget(const std::string& link) {
    std::vector<char> buffer(4096);
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    // readlink adds no terminating null, so the length it returns bounds the string.
    return length < 0 ? "" : std::string(buffer.data(), static_cast<std::size_t>(length));
  }

 protected:
  std::string folder_;

 private:
  mode_t oldMask_ = 0;
};

#endif
