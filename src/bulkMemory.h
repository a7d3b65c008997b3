// Memory for the catalogue's bulk data.
#ifndef QUIMBREL_BULK_MEMORY_H
#define QUIMBREL_BULK_MEMORY_H

#include <memory_resource>

// A memory resource for large blocks that are touched soon after they are
// allocated, such as the storage of a large catalogue. Blocks of a huge page
// or more come straight from the system as anonymous mappings marked for
// transparent huge pages where the system offers them: filling a catalogue of
// a hundred megabytes then costs a few dozen page faults instead of tens of
// thousands, which dominate loading time otherwise. Smaller blocks come from
// the ordinary heap. The resource is shared and lives as long as the program.
std::pmr::memory_resource* bulkMemory();

#endif
