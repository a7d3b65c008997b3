#include "base/memory.h"

#include <cstdlib>
#include <new>

namespace {

// Enough for what a session does after memory ran out: end its step, save
// through buffers of its own, and say so.
constexpr std::size_t RESERVE_SIZE = std::size_t{64} << 10;

// The process's own state, as the new-handler that reads it is.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
void* reserve = nullptr;
bool ranOut = false;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

void giveReserveBack() {
  ranOut = true;
  if (reserve != nullptr) {
    std::free(reserve);  // NOLINT(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
    reserve = nullptr;
    return;
  }
  // Nothing left to give: the next failure ends the program.
  std::set_new_handler(nullptr);
}

}  // namespace

bool memoryRanOut() { return ranOut; }

bool renewMemoryReserve() {
  if (reserve == nullptr) {
    // Zeroed, so that its pages are the program's when they are needed.
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
    reserve = std::calloc(1, RESERVE_SIZE);
  }
  if (reserve == nullptr) {
    return false;
  }
  ranOut = false;
  std::set_new_handler(giveReserveBack);
  return true;
}
