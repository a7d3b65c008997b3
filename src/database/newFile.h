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

// The traits that a new file gets where the process's umask may not be
// looked at (on a thread other than the main one, since looking sets it):
// its owner's alone.
constexpr FileTraits PRIVATE_TRAITS{0600, false, 0, 0};

// The traits of the file 'name' in 'folder', which need not exist: a new
// file gets 'whenAbsent', or by default 0666 less the umask, and the
// process's owner. Fails with the errno (EISDIR for a folder). The message
// is empty: the caller words it.
Status traitsOf(int folder, const std::string& name, FileTraits& traits,
                const std::optional<FileTraits>& whenAbsent = std::nullopt);

// Gives the written file 'fd' its traits and syncs it to the disk. Fails
// with the errno; the message is empty.
Status settle(int fd, const FileTraits& traits, SaveCalls& calls);

// Copies the extended attributes of the file 'name' in 'folder', access
// control lists among them, onto the file 'fd', so that a save keeps them.
// Those the file system or the process may not set are left out, as is
// everything of a file that does not exist or may not be read. Sets
// 'copied' when any was. Fails with the errno; the message is empty.
Status copyAttributes(int folder, const std::string& name, int fd, bool& copied);

// When the new file was written: by the save itself, or ahead of it
// (contentAhead.h), already given the traits it had then and synced.
enum class WrittenWhen { now, ahead };

// Makes the written file 'fd' ready to take the place of 'name' in 'folder',
// the one way every new file is: it takes the old file's extended attributes,
// then 'traits' (owner, then mode), and is synced. A file written ahead is
// given its traits and synced again only where it took attributes or its
// traits have changed since. Fails with the errno; the message is empty.
Status makeReady(int folder, const std::string& name, int fd, const FileTraits& traits, SaveCalls& calls,
                 WrittenWhen written);

// Creates an unnamed file in 'folder' (O_TMPFILE) into 'file'. The code is
// refused where the file system (or the kernel) has no unnamed files, so that
// a named file must do; failed for any other error. The message is empty: the
// caller words it.
Status createUnnamedFile(int folder, FileDescriptor& file);

#endif
