// Replacing a file so that it is always found whole, one save at a time in
// its folder.
#ifndef QUIMBREL_SAVE_TARGET_H
#define QUIMBREL_SAVE_TARGET_H

#include <sys/stat.h>

#include <ctime>
#include <optional>
#include <string>

#include "base/fileDescriptor.h"
#include "base/status.h"
#include "base/writer.h"

// What tells one state of a file from another.
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};  // st_mtim
  struct timespec changed {};   // st_ctim: moves with every write and chmod, and cannot be set back

  // The identity of the file 'status' describes; exists is true.
  static FileIdentity of(const struct stat& status) {
    FileIdentity identity;
    identity.exists = true;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.size = status.st_size;
    identity.modified = status.st_mtim;
    identity.changed = status.st_ctim;
    return identity;
  }

  // Compares every field; two absent files are equal
  // whatever else they hold.
  bool operator==(const FileIdentity& other) const {
    if (!exists || !other.exists) {
      return exists == other.exists;
    }
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

struct LockWait;

// A save in progress, from open() to the object's end, which releases the
// folder's lock. Errors read "PATH: cannot save: REASON", PATH as given; after
// a rename whose folder could not be synced, "PATH: saved, but not synced to
// disk: REASON".
class SaveTarget {
 public:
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
  // Starts a new file, which takes what is written to writer() until
  // replace(); a new file started again, or the target's end, drops it.
  Status create();
  Writer& writer() { return *writer_; }
  // Replaces the file with the new one, which gets the old file's mode,
  // owner and extended attributes: a reader, or a crash, finds the whole old
  // file or the whole new one.
  Status replace();

 private:
  // "PATH: WHAT: REASON".
  Status failure(int error, const char* what = "cannot save") const;
  void discard();
  Status settle() const;
  Status newName(FileDescriptor& file, std::string& name) const;
  Status copyToNamedFile();
  Status putInPlace();

  std::string given_;      // for messages
  std::string resolved_;   // after links
  std::string name_;       // the last component of resolved_
  FileDescriptor folder_;  // open for reading; or, without the lock, only naming the folder
  bool locked_ = false;
  // Without the lock: the file put in place, for syncFolder().
  FileDescriptor syncThrough_;
  bool placed_ = false;
  std::optional<FileIdentity> expected_;
  // The file replaced, as create() found it, if there was one.
  std::optional<struct stat> old_;
  // The new file, and its name once it has one.
  FileDescriptor file_;
  std::string temporary_;
  std::optional<Writer> writer_;
};

#endif
