// What tells one state of a file from another.
#ifndef QUIMBREL_FILE_IDENTITY_H
#define QUIMBREL_FILE_IDENTITY_H

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>

// How the file system of a file dates its changes.
enum class ChangeTimes {
  // It keeps no time of change of its own (FAT, exFAT): the kernel makes it
  // up from the modification time, which anyone may set back.
  none,
  // In steps of up to two seconds, or by a clock that may not be this
  // machine's (a network file system's server).
  coarse,
  // By this machine's clock, to the nanosecond where the file's times show
  // it (ext4, XFS, Btrfs, tmpfs): a change is dated at most one tick of the
  // kernel's clock earlier than it happens.
  local,
};

// How the file system of the file or folder open at 'fd' dates changes.
ChangeTimes changeTimesOf(int fd);

// Recorded when the file is loaded, compared before it is replaced. A
// replaced file has a new inode (on its device); a file rewritten in place
// has a new size or a new time of change. On a file system with coarse
// times, a rewrite within the same tick keeps both times: see mayHideAChange
// (saveDecision.h).
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};  // st_mtim
  struct timespec changed {};   // st_ctim: moves with every write and chmod, and cannot be set back
  // How its file system dates changes. Not compared.
  ChangeTimes changeTimes = ChangeTimes::coarse;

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

  // Compares every field but changeTimes; two absent files are equal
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

#endif
