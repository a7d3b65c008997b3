// Replacing a file so that it is always found whole, one save at a time in
// its folder.
#ifndef QUIMBREL_SAVE_TARGET_H
#define QUIMBREL_SAVE_TARGET_H

#include <functional>
#include <optional>
#include <string>

#include "base/fileDescriptor.h"
#include "base/status.h"
#include "database/fileIdentity.h"
#include "database/newFile.h"

struct LockWait;
class Writer;

// A save in progress, from open() to the object's end, which releases the
// folder's lock. Errors read "PATH: cannot save: REASON", PATH as given; after
// a rename whose folder could not be synced, "PATH: saved, but not synced to
// disk: REASON".
class SaveTarget {
 public:
  // Puts the whole content into the writer it is given, from the start each
  // time it is called; an error given back leaves the file alone.
  using Write = std::function<Status(Writer&)>;

  SaveTarget() = default;
  SaveTarget(const SaveTarget&) = delete;
  SaveTarget& operator=(const SaveTarget&) = delete;
  SaveTarget(SaveTarget&&) = delete;
  SaveTarget& operator=(SaveTarget&&) = delete;
  ~SaveTarget();

  // Follows the links of 'path' and locks the folder of the file they lead
  // to, waiting through 'wait' (whose give-up code is returned). A folder
  // that may be written but not read is used without the lock.
  Status open(const std::string& path, LockWait& wait);

  bool locked() const { return locked_; }
  // The path given to open(), after links.
  const std::string& path() const { return resolved_; }
  // replace() puts its file in place only while the file's identity is still
  // 'identity' (absent: only where there is none); else it returns
  // Code::changed and leaves the file alone.
  void expect(const FileIdentity& identity) { expected_ = identity; }
  // Whether replace() put its file in place, even should the sync of the
  // folder have failed after.
  bool placed() const { return placed_; }
  // The identity of the file now; exists is false when there is none.
  Status identity(FileIdentity& now) const;
  // Syncs the folder, as replace() does last.
  Status syncFolder() const;
  // Replaces the file with what 'write' writes, with the old file's mode,
  // owner and extended attributes: a reader, or a crash, finds the whole old
  // file or the whole new one.
  Status replace(const Write& write);

 private:
  Status failure(const char* what, int error) const;
  Status syncFileSystem() const;
  Status fill(int file, const Write& write) const;
  Status nameUnnamedFile(int file, std::string& name) const;
  Status createNamedFile(FileDescriptor& file, std::string& name) const;
  Status putInPlace(FileDescriptor& file, const std::string& temporary);
  Status placeWhereNothingIs(const std::string& temporary);
  Status changedSinceExpected() const;

  std::string given_;      // for messages
  std::string resolved_;   // after links
  std::string name_;       // the last component of resolved_
  FileDescriptor folder_;  // open for reading; or, without the lock, only naming the folder
  bool locked_ = false;
  // Without the lock: the file put in place, for syncFileSystem().
  FileDescriptor syncThrough_;
  bool placed_ = false;
  std::optional<FileIdentity> expected_;
  FileTraits traits_;
};

#endif
