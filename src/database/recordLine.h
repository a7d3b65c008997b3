// One record line of the catalogue's file as read, and the quick way to read
// the lines a save writes.
#ifndef QUIMBREL_RECORD_LINE_H
#define QUIMBREL_RECORD_LINE_H

#include <array>
#include <cstdint>
#include <string_view>

#include "base/reader.h"
#include "database/recordFormat.h"

class DatabaseReader;

// The first TEXT_MAX bytes of a text field, less a UTF-8 character that the
// cut would split (keepWholeCharacters).
class TextField {
 public:
  std::string_view view() const { return {characters_.data(), length_}; }

 private:
  friend class DatabaseReader;
  std::array<char, INPUT_MAX> characters_{};
  std::size_t length_ = 0;
};

// One record line as read (DatabaseReader::readRecord). The views are valid
// until the next read. Should the fields be read one by one, the texts are
// held here; it is thus not to be copied while they are viewed.
struct RecordFields {
  std::string_view title;
  std::string_view location;
  char season = 0;
  std::string_view description;
  std::int32_t year = 0;
  std::int32_t month = 0;
  // The numbers as the line writes them, and the whole line with its line
  // end: only for a plain line (takePlainLine), else empty.
  std::string_view yearText;
  std::string_view monthText;
  std::string_view line;
  // The line is, byte for byte, what a save writes for these fields.
  bool savedForm = false;
  // The line lies in the block of a reader that keeps what it reads
  // (Reader::keepsBytes), and stays valid as long as that block.
  bool kept = false;

 private:
  friend class DatabaseReader;
  // The texts of a line read field by field.
  TextField titleField_;
  TextField locationField_;
  TextField descriptionField_;
};

// Takes the next record line from 'in' when it is plain: at hand in the
// buffer whole, each text at most TEXT_MAX characters, a season code alone in
// its field, numbers with nothing around them. Such a line reads the same
// field by field; this is the quick way through a large file. Returns false,
// and takes nothing, for any other line (the fields of 'record' are then left
// in any state).
bool takePlainLine(Reader& in, RecordFields& record);

#endif
