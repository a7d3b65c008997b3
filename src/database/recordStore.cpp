#include "database/recordStore.h"

#include <unistd.h>

#include <array>
#include <charconv>

#include "base/writer.h"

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
