// Following symbolic links to the file they lead to, as the save and the load
// do it themselves.
#ifndef QUIMBREL_FOLLOW_LINKS_H
#define QUIMBREL_FOLLOW_LINKS_H

#include <string>
#include <string_view>

#include "base/fileDescriptor.h"
#include "base/status.h"

// The folder part of 'path' ("." for a bare name) and its last component.
std::string folderOf(const std::string& path);
std::string nameOf(const std::string& path);

// Replaces 'path' with the file its links lead to, which need not exist. A
// link in a sticky folder that all may write to (as /tmp) is followed only
// when it belongs to the user or to the folder's owner, whatever the
// machine's fs.protected_symlinks. Returns ok; Code::refused for such a link,
// the message naming it ("LINK is a link owned by another user in a folder
// open to all; it is not followed"); or Code::failed with the system's
// reason as the message.
Status followLinks(std::string& path);

// Opens the file 'path' leads to with open(2)'s 'flags', following links as
// followLinks does (and not a link put in their place since). On an error,
// 'file' is invalid and the status is followLinks's, or Code::notFound for a
// file that does not exist; the message is the reason alone.
Status openFollowingLinks(const std::string& path, int flags, FileDescriptor& file);

#endif
