// Replacing a file so that it is always found whole.
#ifndef QUIMBREL_ATOMIC_FILE_H
#define QUIMBREL_ATOMIC_FILE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <functional>
#include <string>
#include <thread>

#include "base/fileDescriptor.h"
#include "base/status.h"

class Writer;

// What tells one state of a file from another: recorded when the file is
// loaded, compared before it is replaced. A replaced file has a new inode (on
// its device); a file rewritten in place has a new size or a new time of
// change. On a file system with coarse times, a rewrite within the same tick
// keeps both times: see mayHideAChange (saveDecision.h).
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};  // st_mtim
  struct timespec changed {};   // st_ctim: moves with every write and chmod, and cannot be set back

  // The identity of the file 'status' describes; exists is true.
  static FileIdentity of(const struct stat& status);

  // Compares every field; two absent files are equal whatever else they hold.
  bool operator==(const FileIdentity& other) const;
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// Follows symbolic links from 'path' to the file they lead to, which need not
// exist yet. A link in a sticky folder that all may write to (as /tmp) is
// followed only when it belongs to the user or to the folder's owner, as the
// kernel does under fs.protected_symlinks, whatever the machine's setting:
// anyone may plant a link there. Returns false when 'path' cannot be
// followed: with 'refusal' saying why, naming the link, for a link not
// followed ("LINK is a link owned by another user in a folder open to all;
// it is not followed"); else with 'refusal' empty and errno set.
bool followLinks(std::string& path, std::string& refusal);

// Opens the file that 'path' leads to with open(2)'s 'flags', following links
// as followLinks does (and not a link put in their place since). An invalid
// descriptor when it cannot: with 'refusal' set as followLinks sets it, or
// empty and errno set.
FileDescriptor openFollowingLinks(const std::string& path, int flags, std::string& refusal);

class ContentAhead;

// A save in progress, from open() to the object's end.
//
// open() follows links from the path it is given (followLinks), opens the
// folder of the file they lead to and takes an exclusive advisory lock on it
// (flock; no lock file), held until the object goes, through any number of
// replace() calls. While another process holds the lock, open() waits; after
// a second it says so in a line on standard error. Ctrl-C or Ctrl-\ (SIGINT,
// SIGQUIT) meanwhile gives the save up ("PATH: cannot save: Interrupted
// system call"; "Operation canceled" for Ctrl-C at a terminal, which only
// cancels: letInterruptCancel); SIGHUP and SIGTERM leave it waiting
// (stopSignals.h). Under the lock, open() removes the temporary names
// (".quimbrel-" and six letters or digits) that a crashed save of the user's
// left behind. A folder that may be written but not read (mode 0300) cannot
// be locked: open() then takes no lock (locked() is false), and replace()
// syncs the file system in place of the folder.
//
// replace() writes the new file whole, gives it the old file's permission
// bits (or 0666 less the umask for a new file) and, where the process may,
// its owner and group, syncs it, and only then renames it over the old file
// and syncs the folder: a reader, or a crash, finds either the whole old file
// or the whole new one. The new file is unnamed until the rename where the
// file system allows it, else a temporary file beside the target, removed on
// any failure.
//
// On failure the old file is left as it was, no temporary name is left
// behind, and the message names the path as given and the system's reason:
// "PATH: cannot save: REASON". Except when only the final sync of the folder
// fails: the new file is then in place, and the message says that it may not
// be on the disk yet: "PATH: saved, but not synced to disk: REASON".
class SaveTarget {
 public:
  SaveTarget();
  SaveTarget(const SaveTarget&) = delete;
  SaveTarget& operator=(const SaveTarget&) = delete;
  SaveTarget(SaveTarget&&) = delete;
  SaveTarget& operator=(SaveTarget&&) = delete;
  // Releases the lock.
  ~SaveTarget();

  // Resolves 'path', opens its folder and locks it; a target that was open
  // before is let go first.
  Status open(const std::string& path);

  // Whether open() took the folder's lock: false for a folder that may not
  // be read.
  bool locked() const { return locked_; }
  // Whether open() failed because the wait for another program's lock was
  // given up to Ctrl-C or Ctrl-\ (nothing was written).
  bool givenUp() const { return givenUp_; }

  // The file that is replaced: the path given to open(), after links.
  const std::string& path() const { return resolved_; }

  // Whether a replace() has put its new file in place (even should the sync
  // of the folder have failed after that).
  bool placed() const { return placed_; }

  // The identity of the file now; absent (exists false) when there is none.
  Status identity(FileIdentity& now) const;

  // Syncs the folder, as replace() does last: for a file put in place by an
  // earlier save whose sync of the folder failed.
  Status syncFolder() const;

  // Replaces the file with what 'write' puts into the writer it is given.
  // 'write' is called once, or, when the unnamed file cannot be given a name,
  // a second time for a named temporary file: each call must write the whole
  // content from the start. The lock stays held.
  Status replace(const std::function<void(Writer&)>& write);

  // The same, for content that 'ahead' has already written: when it did so
  // for this target, whole and synced, the file it wrote is put in place, and
  // 'write' is only called should that fail.
  Status replace(const std::function<void(Writer&)>& write, ContentAhead& ahead);

 private:
  Status failure(const char* what, int error) const;
  // Syncs the file system that holds the folder, for a folder that cannot be
  // synced itself.
  Status syncFileSystem() const;
  Status replace(const std::function<void(Writer&)>& write, bool tryUnnamedFile);
  // After an attempt through an unnamed file, which ended in 'status': a
  // named temporary file where that was 'refused', then the folder's sync.
  Status finishReplace(Status status, bool refused, const std::function<void(Writer&)>& write);
  // Writes, gives the old file's mode and owner, and syncs.
  Status fill(int fd, const std::function<void(Writer&)>& write) const;
  // 'refused' is set, with nothing left behind, when the file system will not
  // create an unnamed file or give it a name.
  Status replaceThroughUnnamedFile(const std::function<void(Writer&)>& write, bool& refused);
  // Names the unnamed 'file' and renames it over the target.
  Status placeUnnamedFile(FileDescriptor& file, bool& refused);
  // Takes what the old file passes on to the new one; false with errno set.
  bool takeOldFilesTraits();
  Status replaceThroughNamedFile(const std::function<void(Writer&)>& write);
  // Closes 'file', whose content has the name 'temporary', and renames it
  // over the target.
  Status putInPlace(FileDescriptor& file, const std::string& temporary);

  std::string given_;      // for messages
  std::string resolved_;   // after links
  std::string name_;       // the last component of resolved_
  FileDescriptor folder_;  // open for reading; or, without the lock, only naming the folder
  bool locked_ = false;
  bool givenUp_ = false;
  // Without the lock: the file put in place, for syncFileSystem().
  FileDescriptor syncThrough_;
  bool placed_ = false;
  // What the new file takes over from the old one.
  mode_t mode_ = 0;
  bool hasOwner_ = false;
  uid_t owner_ = 0;
  gid_t group_ = 0;
};

// The content of a later save, written ahead on a thread of its own into an
// unnamed file beside the file to replace, while the program goes on: the
// save then only gives it its name (SaveTarget::replace). Nothing of it
// outlives the program. Where the file system has no unnamed files, or
// anything fails, the save writes the content itself, as usual.
class ContentAhead {
 public:
  ContentAhead();
  ContentAhead(const ContentAhead&) = delete;
  ContentAhead& operator=(const ContentAhead&) = delete;
  ContentAhead(ContentAhead&&) = delete;
  ContentAhead& operator=(ContentAhead&&) = delete;
  // Waits for the thread; a file not put in place vanishes.
  ~ContentAhead();

  // Starts writing, for a save of 'path', what 'write' puts into the writer
  // it is given. 'write' runs on the thread: what it reads must not change
  // until the save, or until the object goes.
  void start(const std::string& path, std::function<void(Writer&)> write);

 private:
  friend class SaveTarget;
  // Waits for the thread, and hands over the file it wrote for the target
  // 'resolvedPath', whole and synced; else an invalid descriptor.
  FileDescriptor take(const std::string& resolvedPath);
  // The thread's work.
  void writeAhead(const std::function<void(Writer&)>& write);

  std::thread thread_;
  std::string resolved_;
  FileDescriptor file_;
  bool written_ = false;
  // The folder's file system has no unnamed files.
  bool unnamedFileRefused_ = false;
};

// Opens a SaveTarget on 'path' and replaces its file, as SaveTarget::replace
// does; the lock is let go on return.
Status replaceFile(const std::string& path, const std::function<void(Writer&)>& write);

#endif
