// What tells one state of a file from another.
#ifndef QUIMBREL_FILE_IDENTITY_H
#define QUIMBREL_FILE_IDENTITY_H

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>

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

#endif
