// The content of a later save, written ahead on a thread of its own.
#ifndef QUIMBREL_CONTENT_AHEAD_H
#define QUIMBREL_CONTENT_AHEAD_H

#include <functional>
#include <string>

#include "base/fileDescriptor.h"
#include "base/sideThread.h"
#include "database/saveCalls.h"

class Writer;

// Writes the content of a later save into an unnamed file beside the file to
// replace, while the program goes on: the save then only gives it its name
// (SaveTarget::replace). Nothing of it outlives the program. Where the file
// system has no unnamed files, or anything fails, the save writes the content
// itself, as usual. The thread is named "write-ahead".
//
// The rule that keeps the thread safe: what it writes is its own. The writing
// function given to start() must own, or share the ownership of, everything it
// reads, and nothing it reads may change; it must not refer to the caller's
// objects, which may go before the thread is done.
class ContentAhead {
 public:
  // 'calls' sync the file written, from the thread: they must be safe to
  // call from there.
  explicit ContentAhead(SaveCalls& calls = SaveCalls::system());
  ContentAhead(const ContentAhead&) = delete;
  ContentAhead& operator=(const ContentAhead&) = delete;
  ContentAhead(ContentAhead&&) = delete;
  ContentAhead& operator=(ContentAhead&&) = delete;
  // Waits for the thread; a file not put in place vanishes.
  ~ContentAhead();

  // Starts writing, for a save of 'path', what 'write' puts into the writer
  // it is given, on a thread (see the rule above).
  void start(const std::string& path, std::function<void(Writer&)> write);

  // Waits for the thread, and hands over the file it wrote for the target
  // 'resolvedPath' (after links), whole and synced; else an invalid
  // descriptor.
  FileDescriptor take(const std::string& resolvedPath);

  // Whether the folder's file system was found to have no unnamed files.
  // Valid after take().
  bool unnamedFileRefused() const { return unnamedFileRefused_; }

 private:
  // The thread's work.
  void writeAhead(const std::function<void(Writer&)>& write);

  SaveCalls& calls_;
  SideThread thread_;
  // Written by start(), then only read, by the thread and after it.
  std::string resolved_;
  // Written by the thread, read after it has been joined.
  FileDescriptor file_;
  bool written_ = false;
  bool unnamedFileRefused_ = false;
};

#endif
