#include "database/contentAhead.h"

#include <fcntl.h>

#include <exception>
#include <new>
#include <utility>

#include "base/writer.h"
#include "database/followLinks.h"
#include "database/newFile.h"

ContentAhead::ContentAhead(SaveCalls& calls) : calls_(calls) {}

// Joined before the members the thread writes go.
ContentAhead::~ContentAhead() { thread_.join(); }

void ContentAhead::start(const std::string& path, std::function<void(Writer&)> write) {
  resolved_ = path;
  if (!followLinks(resolved_).isOk() || nameOf(resolved_).empty()) {
    return;
  }
  // Without a thread (a limit on them, no memory for one), the save writes
  // everything itself.
  bool started = false;
  try {
    started = thread_.start([this, write = std::move(write)] { writeAhead(write); }, "write-ahead");
  } catch (const std::exception&) {
    // No memory for the work handed to the thread.
  }
  if (!started) {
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
  FileTraits traits = PRIVATE_TRAITS;
  if (!traitsOf(folder.get(), nameOf(resolved_), traits, PRIVATE_TRAITS).isOk()) {
    traits = PRIVATE_TRAITS;
  }
  try {
    Writer writer(file.get(), WRITE_BUFFER);
    writer.writeBackAsItGoes();
    write(writer);
    if (writer.flush() && settle(file.get(), traits, calls_).isOk()) {
      file_ = std::move(file);
      written_ = true;
    }
  } catch (const std::bad_alloc&) {
    // No memory for the buffer: the save writes everything itself.
  }
}

FileDescriptor ContentAhead::take(const std::string& resolvedPath) {
  thread_.join();
  if (!written_ || resolvedPath != resolved_) {
    return {};
  }
  written_ = false;
  return std::move(file_);
}
