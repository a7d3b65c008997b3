// The new file of a save, before it takes the old one's name: what it takes
// over from the old file, and the unnamed file it starts as.
#ifndef QUIMBREL_NEW_FILE_H
#define QUIMBREL_NEW_FILE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

#include "base/fileDescriptor.h"
#include "base/status.h"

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
};

// The traits of the file 'name' in 'folder', which need not exist: a new
// file gets 0666 less the umask, and the
// process's owner. Fails with the errno (EISDIR for a folder). The message
// is empty: the caller words it.
Status traitsOf(int folder, const std::string& name, FileTraits& traits);

// Gives the written file 'fd' its traits and syncs it to the disk. Fails
// with the errno; the message is empty.
Status settle(int fd, const FileTraits& traits);

// Copies the extended attributes of the file 'name' in 'folder', access
// control lists among them, onto the file 'fd', so that a save keeps them.
// Those the file system or the process may not set are left out, as is
// everything of a file that does not exist or may not be read. Sets
// 'copied' when any was. Fails with the errno; the message is empty.
Status copyAttributes(int folder, const std::string& name, int fd, bool& copied);

// Makes the written file 'fd' ready to take the place of 'name' in 'folder',
// the one way every new file is: it takes the old file's extended attributes,
// then 'traits' (owner, then mode), and is synced. Fails with the errno; the
// message is empty.
Status makeReady(int folder, const std::string& name, int fd, const FileTraits& traits);

// Creates an unnamed file in 'folder' (O_TMPFILE) into 'file'. The code is
// refused where the file system (or the kernel) has no unnamed files, so that
// a named file must do; failed for any other error. The message is empty: the
// caller words it.
Status createUnnamedFile(int folder, FileDescriptor& file);

#endif
