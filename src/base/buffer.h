// Buffers for bytes that are written before they are read.
#ifndef QUIMBREL_BUFFER_H
#define QUIMBREL_BUFFER_H

#include <cstddef>
#include <memory>
#include <new>

#include "base/memory.h"

// A buffer of 'size' bytes whose content is left as it comes (as C++20's
// std::make_unique_for_overwrite leaves it): only what is written into it may
// be read. std::make_unique would zero it, and so touch every page of it at
// once: a session's 256 KiB input buffer, which holds a few typed bytes, would
// cost 64 page faults at start. Null when memory cannot be had.
inline std::unique_ptr<char[]> bufferForOverwrite(std::size_t size) {
  const MemoryHandledHere handled;
  return std::unique_ptr<char[]>(new (std::nothrow) char[size]);
}

#endif
