#include "database/contentAhead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>
#include <csignal>
#include <exception>
#include <new>
#include <utility>

#include "base/writer.h"
#include "database/followLinks.h"
#include "database/newFile.h"

namespace {

// Every signal is for the main thread, whose waits take them: this thread
// blocks them all, but for those of its own faults.
void blockSignalsInThisThread() {
  sigset_t all;
  sigfillset(&all);
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    sigdelset(&all, fault);
  }
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

}  // namespace

ContentAhead::ContentAhead() = default;

ContentAhead::~ContentAhead() {
  if (thread_.joinable()) {
    thread_.join();
  }
}

void ContentAhead::start(const std::string& path, std::function<void(Writer&)> write) {
  resolved_ = path;
  if (!followLinks(resolved_).isOk() || nameOf(resolved_).empty()) {
    return;
  }
  // Without a thread (a limit on them, no memory for one), the save writes
  // everything itself.
  try {
    thread_ = std::thread([this, write = std::move(write)] {
      blockSignalsInThisThread();
      writeAhead(write);
    });
    // Named before start() returns, so that it can be told from other
    // threads (a sanitizer's) in /proc.
    pthread_setname_np(thread_.native_handle(), "write-ahead");
  } catch (const std::exception&) {
    resolved_.clear();
  }
}

void ContentAhead::writeAhead(const std::function<void(Writer&)>& write) {
  // Only to create the file in: a folder that may not be read will do.
  const FileDescriptor folder(::open(folderOf(resolved_).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  FileDescriptor file;
  if (const Status created = createUnnamedFile(folder.get(), file); !created.isOk()) {
    unnamedFileRefused_ = folder.valid() && created.code() == Status::Code::refused;
    return;
  }
  // The old file's mode and owner, as they are now; should they change
  // before the save, it sets them again. Where there is no old file, the
  // file is given 0600 until then: the umask that a new file's mode comes
  // from is the process's, and only the main thread may look at it.
  FileTraits traits{0600, false, 0, 0};
  struct stat old {};
  if (::fstatat(folder.get(), nameOf(resolved_).c_str(), &old, 0) == 0) {
    traits = FileTraits::of(old);
  }
  try {
    Writer writer(file.get(), WRITE_BUFFER);
    writer.writeBackAsItGoes();
    write(writer);
    if (writer.flush() && settle(file.get(), traits, SaveCalls::system()).isOk()) {
      file_ = std::move(file);
      written_ = true;
    }
  } catch (const std::bad_alloc&) {
    // No memory for the buffer: the save writes everything itself.
  }
}

FileDescriptor ContentAhead::take(const std::string& resolvedPath) {
  if (thread_.joinable()) {
    thread_.join();
  }
  if (!written_ || resolvedPath != resolved_) {
    return {};
  }
  written_ = false;
  return std::move(file_);
}
