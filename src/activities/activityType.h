// One activity of the catalogue.
#ifndef QUIMBREL_ACTIVITY_TYPE_H
#define QUIMBREL_ACTIVITY_TYPE_H

#include <cstdint>
#include <memory_resource>
#include <string_view>

#include "base/status.h"
#include "terminal/safeDisplay.h"

class DatabaseReader;
class Writer;
struct Console;
enum class Reply;

// An activity: title, location, season code, description and the latest month
// and year by which it can be done.
//
// A record is a view of its line in the database's saved form,
// "title|location|s|description|year|month" and a line end, which lives in
// memory the record does not own: the catalogue's copy of the file it was
// loaded from, or a memory resource the catalogue owns. A large catalogue
// thus costs its file once and 16 bytes per activity, and a record is saved
// by copying its line. A record made without arguments is empty: it views no
// line, and is neither shown nor saved until it is filled.
class activityType {
 public:
  activityType() = default;
  // Precondition: each text is at most TEXT_MAX characters long. The
  // line is made in 'memory', which must outlive the record.
  activityType(std::string_view title, std::string_view location, char season, std::string_view description,
               std::int32_t year, std::int32_t month, std::pmr::memory_resource& memory);

  std::string_view title() const { return text(0, titleLength_); }
  std::string_view location() const { return text(titleLength_ + 1U, locationLength_); }
  std::string_view description() const {
    return text(titleLength_ + locationLength_ + 4U, descriptionLength_);
  }
  char season() const { return season_; }
  std::int32_t year() const;
  std::int32_t month() const;
  // The numbers as the line holds them: decimal, as few digits as they take.
  std::string_view yearText() const { return text(yearOffset(), yearLength_); }
  std::string_view monthText() const { return text(yearOffset() + yearLength_ + 1U, monthLength_); }
  // The record's database line, with its line end; empty for an empty record.
  std::string_view line() const {
    return text(0, line_ != nullptr ? yearOffset() + yearLength_ + monthLength_ + 2U : 0);
  }

  // True exactly when the season code is 'code'; no case folding.
  bool checkSeason(char code) const { return season_ == code; }

  // Writes the record as six lines, the first one empty, labels in a field of
  // 13 characters; its texts as 'display' says.
  void show(Writer& out, const Display& display = Display()) const;

  // Asks the user for the six fields and fills the record, its line made in
  // 'memory', which must outlive the record. Unless every question was
  // answered, leaves the record as it was, and returns how the question
  // was left: the input ended, or a cancel gave it up.
  Reply getInfo(Console& console, std::pmr::memory_resource& memory);

  // Fills the record from the next record line of the database. A line in
  // the saved form that the reader keeps (RecordFields::kept) is viewed where it
  // lies; any other is made in 'memory'. Either must outlive the record.
  Status loadFileEntry(DatabaseReader& file, std::pmr::memory_resource& memory);

  // Whether the record's line is, byte for byte, the line it was loaded from:
  // the file held it in the saved form. The record views it where it lay
  // when the reader kept it.
  bool lineAsInFile() const { return asInFile_; }

  // Writes the record as one line of the database.
  void saveFileEntry(Writer& file) const;

 private:
  std::string_view text(std::size_t offset, std::size_t length) const {
    return line_ != nullptr ? std::string_view(line_ + offset, length) : std::string_view();
  }
  std::size_t yearOffset() const {
    return std::size_t{titleLength_} + locationLength_ + descriptionLength_ + 5U;
  }

  const char* line_ = nullptr;
  std::uint8_t titleLength_ = 0;
  std::uint8_t locationLength_ = 0;
  std::uint8_t descriptionLength_ = 0;
  char season_ = 0;
  std::uint8_t yearLength_ = 0;
  std::uint8_t monthLength_ = 0;
  bool asInFile_ = false;
};

#endif
