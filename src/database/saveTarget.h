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

// A save in progress, from open() to the object's end. open() follows the
// links (followLinks.h) and locks the folder of the file they lead to
// (folderLock.h) until the object goes. replace() writes the new file whole,
// gives it the old file's mode and owner, syncs it and renames it over the
// old one: a reader, or a crash, finds the whole old file or the whole new
// one, and nothing else is left in the folder. Errors read "PATH: cannot
// save: REASON", PATH as given; after a rename whose folder could not be
// synced, "PATH: saved, but not synced to disk: REASON".
class SaveTarget {
 public:
  // Puts the whole content into the writer it is given.
  using Write = std::function<void(Writer&)>;

  SaveTarget() = default;
  SaveTarget(const SaveTarget&) = delete;
  SaveTarget& operator=(const SaveTarget&) = delete;
  SaveTarget(SaveTarget&&) = delete;
  SaveTarget& operator=(SaveTarget&&) = delete;
  // Releases the lock.
  ~SaveTarget();

  // Resolves 'path', opens its folder and locks it, waiting through 'wait'
  // while another program holds the lock. A wait given up returns its code
  // (interrupted, cancelled). A folder that may be written but not read
  // cannot be locked: the target is then open without the lock.
  Status open(const std::string& path, LockWait& wait);

  // Whether open() took the folder's lock.
  bool locked() const { return locked_; }
  // The file that is replaced: the path given to open(), after links.
  const std::string& path() const { return resolved_; }
  // Has replace() put its new file in place only while the file's identity
  // is still 'identity' (absent: only where there is no file), as last
  // looked at just before the rename; a file made meanwhile is never
  // replaced. A replace() that finds it changed leaves the file alone, and
  // returns Code::changed.
  void expect(const FileIdentity& identity) { expected_ = identity; }

  // Whether a replace() has put its new file in place (even should the sync
  // of the folder have failed after that).
  bool placed() const { return placed_; }

  // The identity of the file now; absent (exists false) when there is none.
  Status identity(FileIdentity& now) const;

  // Syncs the folder, as replace() does last: for a file put in place by an
  // earlier save whose sync of the folder failed.
  Status syncFolder() const;

  // Replaces the file with what 'write' writes. 'write' may be called a second time, for a named temporary
  // file where the unnamed one cannot be named: it writes from the start each time. The lock stays held.
  Status replace(const Write& write);

 private:
  Status failure(const char* what, int error) const;
  // Syncs the whole file system, for a folder that cannot be synced itself.
  Status syncFileSystem() const;
  // Writes 'write' into 'file', made ready to be put in place (makeReady()).
  Status fill(int file, const Write& write) const;
  // An unnamed file written with 'write'. Code::refused, with nothing left
  // behind, where the file system has no unnamed files.
  Status writeUnnamedFile(const Write& write, FileDescriptor& file) const;
  // The fallback: a named temporary file, written and renamed.
  Status replaceThroughNamedFile(const Write& write);

  // The placing of the new file, in placeNewFile.cpp.
  // Names the unnamed 'file' and renames it over the target. Code::refused,
  // with nothing left behind, where the file system will not name it.
  Status placeUnnamedFile(FileDescriptor& file);
  // Closes 'file', whose content has the name 'temporary', and renames it
  // over the target.
  Status putInPlace(FileDescriptor& file, const std::string& temporary);
  // Gives 'temporary' the target's name where the target does not exist,
  // and never over a file made meanwhile.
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
  // What the new file takes over from the old one.
  FileTraits traits_;
};

// Opens a SaveTarget on 'path', waiting for its lock as long as it takes, and
// replaces its file; the lock is released on return.
Status replaceFile(const std::string& path, const SaveTarget::Write& write);

#endif
