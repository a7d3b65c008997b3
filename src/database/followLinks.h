// Following symbolic links to the file they lead to.
#ifndef QUIMBREL_FOLLOW_LINKS_H
#define QUIMBREL_FOLLOW_LINKS_H

#include <string>
#include <string_view>

#include "base/status.h"

// The folder part of 'path' ("." for a bare name) and its last component.
std::string folderOf(const std::string& path);
std::string nameOf(const std::string& path);

// Replaces 'path' with the file its links lead to, which need not exist.
// Code::refused, with the reason, for a link of another user's in a sticky
// folder open to all (as /tmp); Code::failed with the system's reason.
Status followLinks(std::string& path);

#endif
