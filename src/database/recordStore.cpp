#include "database/recordStore.h"

#include <unistd.h>
#include <cstdint>

#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>

#include "base/reader.h"
#include "base/writer.h"
#include "database/databaseReader.h"

void writeDatabase(const RecordStore& records, Writer& file) {
  file.writeInt(records.numRecords());
  file.put('\n');
  writeLines(records, file, 0);
}

void writeLines(const RecordStore& records, Writer& file, std::size_t first) {
  forEachPiece(records, first, [&file](std::string_view piece) { file.write(piece); });
}

bool inSavedForm(const RecordStore& records, int file, std::size_t size) {
  // The file holds exactly what a save would write when its count line is in
  // the saved form and the records' lines are those of the file, one after
  // the other, to its end. A line read field by field may still be in the
  // saved form: the one that crosses the end of the block. Such a line (or a
  // count line longer than the block) is compared with the file itself.
  std::size_t offset = 0;
  const auto holds = [file, size, &offset](std::string_view text) {
    std::array<char, 512> held{};
    return text.size() <= held.size() && offset + text.size() <= size &&
           ::pread(file, held.data(), text.size(), static_cast<off_t>(offset)) ==
               static_cast<ssize_t>(text.size()) &&
           text == std::string_view(held.data(), text.size());
  };
  std::array<char, 16> countLine{};
  char* const countEnd =
      std::to_chars(countLine.data(), countLine.data() + countLine.size(), records.numRecords()).ptr;
  *countEnd = '\n';
  if (!holds(std::string_view(countLine.data(), static_cast<std::size_t>(countEnd + 1 - countLine.data())))) {
    return false;
  }
  offset = static_cast<std::size_t>(countEnd + 1 - countLine.data());
  const auto end = static_cast<std::size_t>(records.numRecords());
  for (std::size_t slot = 0; slot != end; ++slot) {
    const std::string_view line = records.recordLine(slot);
    if (!records.lineAsInFile(slot) && !holds(line)) {
      return false;
    }
    offset += line.size();
  }
  return offset == size;
}

// Writes the records of the database open at 'fd' to 'out', read again from
// its start, after a count line of their number and 'more' more, one at a
// time: however large the file, only a record at a time is held. 'found' is
// set to the number of records. 'fileName' names the file in errors, which
// are those of loading it. On an error, 'out' is discarded (Writer::discard), so
// that what it fills is not kept. An invalid 'fd' stands for a file that is
// gone: no records.
Status copyRecords(const RecordStore& records, int fd, const std::string& fileName, std::int32_t more,
                   Writer& out, std::int32_t& found) {
  found = 0;
  const auto failed = [&out](Status status) {
    out.discard();
    return status;
  };
  if (fd < 0) {
    out.writeInt(more);
    out.put('\n');
    return Status::ok();
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    return failed(Status::failed(errno, fileName + ": cannot read: " + std::strerror(errno)));
  }
  Reader reader(fd);
  DatabaseReader database(reader, fileName);
  std::int32_t count = 0;
  if (Status status = database.readCount(count); !status.isOk()) {
    return failed(status);
  }
  if (std::int64_t{count} + more > INT32_MAX) {
    return failed(Status::refused(fileName + ": cannot save: with the " + std::to_string(count) +
                                  " activities now in it, there would be more than " +
                                  std::to_string(INT32_MAX)));
  }
  out.writeInt(count + more);
  out.put('\n');
  for (std::int32_t copied = 0; copied < count; ++copied) {
    if (database.atEnd()) {
      return failed(database.fewerLinesThanCount(count, copied));
    }
    if (Status status = records.copyRecord(database, out); !status.isOk()) {
      return failed(status);
    }
  }
  if (!database.onlyBlanksLeft()) {
    return failed(database.moreLinesThanCount(count));
  }
  if (Status status = database.readStatus(); !status.isOk()) {
    return failed(status);
  }
  found = count;
  return Status::ok();
}
