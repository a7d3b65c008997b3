#include "database/bulkMemory.h"

#include <sys/mman.h>

#include <cstddef>
#include <new>

namespace {

constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

std::size_t wholePages(std::size_t bytes) { return (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE; }

class BulkMemory final : public std::pmr::memory_resource {
 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    if (bytes < HUGE_PAGE) {
      return std::pmr::new_delete_resource()->allocate(bytes, alignment);
    }
    // Straight from the system, marked for transparent huge pages: filling a
    // catalogue of a hundred megabytes then costs a few dozen page faults
    // instead of tens of thousands, which dominate loading time otherwise.
    void* block = ::mmap(nullptr, wholePages(bytes), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) {
      throw std::bad_alloc();
    }
#ifdef MADV_HUGEPAGE
    // Only a hint: where huge pages are not offered, the block works as well.
    ::madvise(block, wholePages(bytes), MADV_HUGEPAGE);
#endif
    return block;
  }

  void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override {
    if (bytes < HUGE_PAGE) {
      std::pmr::new_delete_resource()->deallocate(block, bytes, alignment);
      return;
    }
    ::munmap(block, wholePages(bytes));
  }

  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

}  // namespace

std::pmr::memory_resource* bulkMemory() {
  static BulkMemory memory;
  return &memory;
}
