// Memory that runs out, met without exceptions.
#ifndef QUIMBREL_MEMORY_H
#define QUIMBREL_MEMORY_H

#include <new>

// Sets a reserve of memory aside, and has every allocation that finds no
// memory give it back and try again, once: what is under way then ends as
// usual, and the program, which asks memoryRanOut() at its steps, ends the
// session and saves what it holds. Should memory run out again before the
// reserve is made anew, the program aborts.
void keepMemoryReserve();

// Whether an allocation found no memory since the reserve was kept or last
// made anew.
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

// Makes the reserve anew, once memory has run out and the step that ran it
// out is over; true when it could be had.
bool renewMemoryReserve();

#endif
