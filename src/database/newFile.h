// The new file of a save, before it takes the old one's name: what it takes
// over from the old file, and the unnamed file it starts as.
#ifndef QUIMBREL_NEW_FILE_H
#define QUIMBREL_NEW_FILE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "base/fileDescriptor.h"
#include "base/status.h"
#include "database/saveCalls.h"

// The buffer through which a new file is written.
constexpr std::size_t WRITE_BUFFER = std::size_t{1} << 20;

// What a new file takes over from the file it replaces: its permission bits
// and, where the process may give it, its owner and group.
struct FileTraits {
  mode_t mode = 0;
  bool hasOwner = false;
  uid_t owner = 0;
  gid_t group = 0;

  // The traits of the file 'status' describes.
  static FileTraits of(const struct stat& status);
  // Whether the file 'status' describes has these traits already.
  bool heldBy(const struct stat& status) const;
};

// The traits of the file 'name' in 'folder', which need not exist: a new
// file gets 0666 less the umask, and the process's owner. Returns 0, or an
// errno (EISDIR for a folder).
int traitsOf(int folder, const std::string& name, FileTraits& traits);

// Gives the written file 'fd' its traits and syncs it to the disk: the one
// way every new file is made ready to be put in place. Returns 0 or an errno.
int settle(int fd, const FileTraits& traits, SaveCalls& calls = SaveCalls::system());

// Copies the extended attributes of the file 'name' in 'folder', access
// control lists among them, onto the file 'fd', so that a save keeps them.
// Those the file system or the process may not set are left out, as is
// everything of a file that does not exist or may not be read. Sets
// 'copied' when any was. Returns 0, or an errno.
int copyAttributes(int folder, const std::string& name, int fd, bool& copied);

// Creates an unnamed file in 'folder' (O_TMPFILE) into 'file'. The code is
// refused where the file system (or the kernel) has no unnamed files, so that
// a named file must do; failed for any other error. The message is empty: the
// caller words it.
Status createUnnamedFile(int folder, FileDescriptor& file);

#endif
