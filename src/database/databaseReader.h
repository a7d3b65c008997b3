// Reads the fields of database.txt, checking that the file can be followed.
#ifndef QUIMBREL_DATABASE_READER_H
#define QUIMBREL_DATABASE_READER_H

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/reader.h"
#include "base/status.h"
#include "database/recordFormat.h"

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

// One record line as read.
struct RecordFields {
  TextField title;
  TextField location;
  char season = 0;
  TextField description;
  std::int32_t year = 0;
  std::int32_t month = 0;
};

// Reads database.txt: a count line, then record lines of six fields separated
// by "|". Errors name the file and the line. Does not own 'in'.
class DatabaseReader {
 public:
  // 'firstLine': the number of the first line in messages.
  DatabaseReader(Reader& in, std::string fileName, std::int64_t firstLine = 1)
      : in_(in), fileName_(std::move(fileName)), line_(firstLine), countLine_(firstLine) {}

  Status readCount(std::int32_t& count);

  // The next record line. On an error, the line is taken up to the field at
  // fault.
  Status readRecord(RecordFields& record);

  // A text field at 'position' (from 1) of the line, called 'name' in
  // messages.
  Status readText(int position, std::string_view name, TextField& text);

  // True when the file has ended here.
  bool atEnd() { return in_.peek() == Reader::END; }
  // Skips white space; true when nothing else is left.
  bool onlyBlanksLeft();

  // The file ended after 'found' of the 'count' record lines.
  Status fewerLinesThanCount(std::int32_t count, std::int32_t found) const;
  // More text follows the 'count' records, from the current line on.
  Status moreLinesThanCount(std::int32_t count) const;

  Status readStatus() const;

  bool byteOrderMarkDropped() const { return byteOrderMarkDropped_; }

  // The bytes a save writes for the count and the records read so far.
  std::uint64_t savedSize() const { return savedSize_; }

 private:
  Status readSeason(char& season);
  // The number at 'position' (0: the count), at least 'least', called 'name'
  // in messages.
  Status readNumber(int position, std::string_view name, std::int32_t least, std::int32_t& value);
  // Removes the rest of the field at 'position' after what was taken from
  // it, 'subject' in messages.
  Status endField(int position, std::string_view subject);

  // "file:line: expected <expected>, found <found>; file was left as it is:
  // correct line <line>", or the reason the file could not be read.
  Status error(std::string_view expected, std::string_view found) const;
  // "file:line: <what>; file was left as it is: <remedy>", or the system's
  // reason when the file could not be read.
  Status refusal(std::int64_t line, std::string_view what, std::string_view remedy) const;
  // The count of activities does not match the lines that follow it.
  Status countRefusal(std::int32_t count, std::string_view but, std::string_view lines) const;
  // The record line ended (or the file did) inside the field at 'position'.
  Status missingFields(int position) const;

  // How the rest of a field ended.
  enum class Rest { delimiter, lineEnd, fileEnd, tooLong };
  // Removes the rest of a field through 'delimiter', but at most DISCARD_MAX
  // other bytes and the delimiter right after them. Stops before a line end
  // that is not the delimiter: no field holds one.
  Rest discardThrough(int delimiter);

  // For a message: 'taken', the part of a field already read, and the rest of
  // the field (or, when not 'inField', of the line), quoted.
  std::string quoteRest(std::string_view taken, bool inField);

  Reader& in_;
  std::string fileName_;
  // 64 bits: a file can have more than 2^31 lines.
  std::int64_t line_;
  // Where readCount() found the count, after any blank lines.
  std::int64_t countLine_;
  bool byteOrderMarkDropped_ = false;
  std::uint64_t savedSize_ = 0;
};

#endif
