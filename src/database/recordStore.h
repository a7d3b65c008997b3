// The records of a catalogue as its file sees them, and their saved form.
#ifndef QUIMBREL_RECORD_STORE_H
#define QUIMBREL_RECORD_STORE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"

class DatabaseReader;
class Writer;

// The records of a catalogue, as its file reads and writes them: supplied by
// the catalogue, which owns them and the memory their lines lie in.
class RecordStore {
 public:
  virtual std::int32_t numRecords() const = 0;
  // A share of the memory the records' lines lie in, which is never changed
  // once a line is in it: what the save written ahead holds on to.
  virtual std::shared_ptr<const void> lineMemory() const = 0;
  // The database line of the record in 'slot' (below numRecords()), with its
  // line end.
  virtual std::string_view recordLine(std::size_t slot) const = 0;
  // Whether that line is, byte for byte, the one it was loaded from.
  virtual bool lineAsInFile(std::size_t slot) const = 0;

  // Memory for 'size' bytes of the file, which the records loaded may view:
  // it lives as long as the records. Asked for once, before any record is
  // loaded.
  virtual char* fileBlock(std::size_t size) = 0;
  // Room for 'count' records in all, set aside before they are loaded.
  virtual void reserveRecords(std::size_t count) = 0;
  // Reads the next record line of 'file' and adds the record; adds nothing
  // on an error.
  virtual Status loadRecord(DatabaseReader& file) = 0;
  // Reads the next record line of 'file' and writes it to 'out' in the saved
  // form, keeping nothing of it.
  virtual Status copyRecord(DatabaseReader& file, Writer& out) const = 0;

 protected:
  RecordStore() = default;
  RecordStore(const RecordStore&) = default;
  RecordStore& operator=(const RecordStore&) = default;
  RecordStore(RecordStore&&) = default;
  RecordStore& operator=(RecordStore&&) = default;

 public:
  virtual ~RecordStore() = default;
};

// Writes the records as database text: the count line, then their lines.
void writeDatabase(const RecordStore& records, Writer& file);

// Writes the lines of the records from slot 'first' on.
void writeLines(const RecordStore& records, Writer& file, std::size_t first);

// Calls 'take' with the lines of the records from slot 'first' on, in
// pieces: lines that lie one after the other, as those loaded from a file do,
// make one piece.
template <typename Take>
void forEachPiece(const RecordStore& records, std::size_t first, Take take) {
  const auto end = static_cast<std::size_t>(records.numRecords());
  for (std::size_t slot = first; slot != end;) {
    const char* const start = records.recordLine(slot).data();
    std::size_t length = 0;
    do {
      length += records.recordLine(slot).size();
      ++slot;
    } while (slot != end && records.recordLine(slot).data() == start + length);
    take(std::string_view(start, length));
  }
}

// Whether the file open at 'file', of 'size' bytes, holds exactly what
// writeDatabase() would write.
bool inSavedForm(const RecordStore& records, int file, std::size_t size);

// Writes the records of the database open at 'fd' to 'out', read again from
// its start, after a count line of their number and 'more' more, one at a
// time: however large the file, only a record at a time is held. 'found' is
// set to the number of records. 'fileName' names the file in errors, which
// are those of loading it. On an error, 'out' is discarded (Writer::discard), so
// that what it fills is not kept. An invalid 'fd' stands for a file that is
// gone: no records.
Status copyRecords(const RecordStore& records, int fd, const std::string& fileName, std::int32_t more,
                   Writer& out, std::int32_t& found);

#endif
