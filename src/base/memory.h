// Memory that runs out, met without exceptions.
#ifndef QUIMBREL_MEMORY_H
#define QUIMBREL_MEMORY_H

#include <cstddef>
#include <memory>
#include <new>

// Sets a reserve of memory aside (again, once memory has run out and the step
// that ran it out is over), and has an allocation that finds no memory give it
// back and try again, once: the step ends as usual, and the program, which
// asks memoryRanOut() at its steps, ends the session and saves what it holds.
// Should memory run out again before the reserve is made anew, the program
// aborts. True when the reserve could be had.
bool renewMemoryReserve();

// Whether an allocation found no memory since the reserve was last made.
bool memoryRanOut();

// While one lives, an allocation that finds no memory fails to its caller,
// which handles that (new (std::nothrow)), and the reserve is left alone.
class MemoryHandledHere {
 public:
  MemoryHandledHere() : previous_(std::set_new_handler(nullptr)) {}
  MemoryHandledHere(const MemoryHandledHere&) = delete;
  MemoryHandledHere& operator=(const MemoryHandledHere&) = delete;
  MemoryHandledHere(MemoryHandledHere&&) = delete;
  MemoryHandledHere& operator=(MemoryHandledHere&&) = delete;
  ~MemoryHandledHere() { std::set_new_handler(previous_); }

 private:
  std::new_handler previous_;
};

// 'size' bytes left as they come, or null when memory cannot be had.
inline std::unique_ptr<char[]> bufferForOverwrite(std::size_t size) {
  // Not zeroed, which would touch every page at once: a 256 KiB input buffer
  // that holds a few typed bytes would cost 64 page faults at start.
  const MemoryHandledHere handled;
  return std::unique_ptr<char[]>(new (std::nothrow) char[size]);
}

#endif
