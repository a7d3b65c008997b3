// Memory for the catalogue's bulk data.
#ifndef QUIMBREL_BULK_MEMORY_H
#define QUIMBREL_BULK_MEMORY_H

#include <cstddef>
#include <memory>
#include <memory_resource>

// A memory resource for large blocks that are touched soon after they are
// allocated, such as the storage of a large catalogue: blocks of a huge page
// or more are in huge pages where the system offers them, smaller ones come
// from the ordinary heap. The resource is shared and lives as long as the
// program. Throws std::bad_alloc when memory runs out.
std::pmr::memory_resource* bulkMemory();

// Gives a block back to bulkMemory().
struct BulkGiveBack {
  std::size_t size = 0;
  void operator()(char* block) const { bulkMemory()->deallocate(block, size, 1); }
};

// A block of bulk memory, given back when the object goes. Its pages take
// memory only once they are written.
class BulkBlock {
 public:
  BulkBlock() = default;
  explicit BulkBlock(std::size_t size)
      : block_(static_cast<char*>(bulkMemory()->allocate(size, 1)), BulkGiveBack{size}) {}

  char* data() const { return block_.get(); }
  std::size_t size() const { return block_.get_deleter().size; }

 private:
  std::unique_ptr<char[], BulkGiveBack> block_;
};

#endif
