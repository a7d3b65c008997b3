// Replacing a file so that it is always found whole.
#ifndef QUIMBREL_ATOMIC_FILE_H
#define QUIMBREL_ATOMIC_FILE_H

#include <functional>
#include <string>

#include "status.h"

class Writer;

// Replaces the file at 'path' with what 'write' puts into the writer it is
// given. The new content goes into a temporary file created beside the old
// one; it is written whole, flushed and synced, given the old file's
// permission bits (or 0666 less the umask for a new file), and renamed over
// the old one, after which the folder is synced. A reader, or a crash, sees
// either the whole old file or the whole new one.
//
// When 'path' is a symbolic link, the link stays and the file it points to is
// replaced. On failure the temporary file is removed, the old file is left as
// it was, and the message names 'path' and the system's reason; except when
// only the final sync of the folder fails: the new file is then in place, and
// the message says that it may not be on the disk yet.
Status replaceFile(const std::string& path, const std::function<void(Writer&)>& write);

#endif
