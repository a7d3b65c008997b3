// One activity of the catalogue.
#ifndef QUIMBREL_ACTIVITY_TYPE_H
#define QUIMBREL_ACTIVITY_TYPE_H

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string_view>

#include "status.h"

class DatabaseReader;
class Writer;
struct Console;

// Gives a record's block of texts back to the resource it came from.
struct GiveBack {
  std::pmr::memory_resource* memory = nullptr;
  std::size_t size = 0;
  void operator()(char* block) const { memory->deallocate(block, size, 1); }
};

// An activity: title, location, season code, description and the latest month
// and year by which it can be done.
//
// The record owns its three texts. They share one block of exactly their
// lengths plus a terminating zero each, taken from a memory resource and given
// back to it when the record goes; a large catalogue thus costs one small
// allocation per activity. A record made without arguments is empty: it holds
// no block and is neither shown nor saved until it is filled.
class activityType {
 public:
  activityType() = default;
  // Precondition: each text is at most INPUT_MAX - 1 characters long. The
  // texts' block comes from 'memory', which must outlive the record.
  activityType(std::string_view title, std::string_view location, char season, std::string_view description,
               std::int32_t year, std::int32_t month,
               std::pmr::memory_resource* memory = std::pmr::new_delete_resource());

  std::string_view title() const { return text(0, titleLength_); }
  std::string_view location() const { return text(titleLength_ + 1, locationLength_); }
  std::string_view description() const {
    return text(titleLength_ + locationLength_ + 2, descriptionLength_);
  }
  char season() const { return season_; }
  std::int32_t year() const { return year_; }
  std::int32_t month() const { return month_; }

  // True exactly when the season code is 'code'; no case folding.
  bool checkSeason(char code) const { return season_ == code; }

  // Writes the record as six lines, the first one empty, labels in a field of
  // 13 characters.
  void show(Writer& out) const;

  // Asks the user for the six fields and fills the record. Returns false, and
  // leaves the record as it was, when the input ends before the last answer.
  bool getInfo(Console& console);

  // Fills the record from the next record line of the database, its texts in
  // a block from 'memory', which must outlive the record.
  Status loadFileEntry(DatabaseReader& file,
                       std::pmr::memory_resource* memory = std::pmr::new_delete_resource());

  // Writes the record as one line of the database.
  void saveFileEntry(Writer& file) const;

 private:
  std::string_view text(std::size_t offset, std::size_t length) const {
    return texts_ ? std::string_view(texts_.get() + offset, length) : std::string_view();
  }

  std::unique_ptr<char[], GiveBack> texts_;
  std::uint8_t titleLength_ = 0;
  std::uint8_t locationLength_ = 0;
  std::uint8_t descriptionLength_ = 0;
  char season_ = 0;
  std::int32_t year_ = 0;
  std::int32_t month_ = 0;
};

#endif
