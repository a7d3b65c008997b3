// The new file of a save, before it takes the old one's name: what it takes
// over from the old file.
#ifndef QUIMBREL_NEW_FILE_H
#define QUIMBREL_NEW_FILE_H

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "base/status.h"

// The buffer through which a new file is written.
constexpr std::size_t WRITE_BUFFER = std::size_t{1} << 20;

// The permission bits and, where the process may give them, the owner and
// group of the file a new one replaces.
struct FileTraits {
  mode_t mode = 0;
  bool hasOwner = false;
  uid_t owner = 0;
  gid_t group = 0;
};

// The traits of the file 'name' in 'folder'; where there is none, 0666 less
// the umask, and the process's owner. Fails with the errno (EISDIR for a
// folder) and an empty message.
Status traitsOf(int folder, const std::string& name, FileTraits& traits);

// Gives the written file 'fd' the extended attributes of 'name' in 'folder'
// (those that may be set here), then 'traits', and syncs it. Fails with the
// errno and an empty message.
Status settle(int folder, const std::string& name, int fd, const FileTraits& traits);

#endif
