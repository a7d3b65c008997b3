#include "activities/adventureType.h"

#include <algorithm>
#include <array>
#include <optional>

#include "base/common.h"
#include "base/writer.h"
#include "database/bulkMemory.h"
#include "signals/cancel.h"
#include "terminal/answers.h"

namespace {

constexpr std::string_view MENU =
    "\n"
    "-= Quimbrel =-\n"
    "\n"
    "(A)ll - Display all activities\n"
    "(S)pring - Show only spring activities\n"
    "S(u)mmer - Show only summer activities\n"
    "(F)all - Show only fall activities\n"
    "(W)inter - Show only winter activities\n"
    "(N)ew - Add new activity\n"
    "(Q)uit and save changes\n"
    "\n";

constexpr std::string_view MENU_LETTERS = "asufwnq";

// Scrolls the menu off the screen before the chosen action prints anything.
constexpr std::size_t SCROLL_LINES = 100;

// Room for the longest record line: three texts of INPUT_MAX - 1 bytes, the
// season code, two numbers of at most 11 characters, the bars and the line
// end.
constexpr std::size_t RECORD_LINE_MAX = 512;

}  // namespace

adventureType::adventureType() : textMemory_(bulkMemory()), activities_(bulkMemory()), database_(*this) {}

Status adventureType::loadActivities(Console& console, const Notice& notice) {
  return loadActivities(console, DATABASE_NAME, FILE_BLOCK_MAX, notice);
}

Status adventureType::loadActivities(Console& console, const std::string& path, std::size_t blockMax,
                                     const Notice& notice) {
  bool found = false;
  if (Status loaded = database_.load(path, blockMax, console.out, notice, found); !loaded.isOk()) {
    return loaded;
  }
  if (found) {
    maxEntries_ = numEntries();
    return Status::ok();
  }
  console.out.write("No database file found.\n");
  std::optional<std::int32_t> capacity;
  // Nothing is held yet, so a cancel gives nothing up: the question is asked
  // again, and the user told how to leave instead.
  const auto ask = [&] {
    capacity = askNumber(console, "How many entries maximum do you wish to create? ", 0);
  };
  while (cancelledDuring(ask, console.out)) {
    notice("cancelled: " + std::string(DATABASE_NAME) +
           " is created once the number of entries is given; Ctrl-D leaves without it");
  }
  if (!capacity) {
    return Status::refused(std::string(DATABASE_NAME) +
                           ": not created: the input ended before the number of entries was given");
  }
  setCapacity(*capacity);
  return Status::ok();
}

Status adventureType::loadFile(Reader& file, Writer& out, const std::string& fileName) {
  Status loaded = database_.read(file, out, fileName);
  if (loaded.isOk()) {
    maxEntries_ = numEntries();
  }
  return loaded;
}

char* adventureType::fileBlock(std::size_t size) {
  fileBlock_ = BulkBlock(size);
  return fileBlock_.data();
}

Status adventureType::loadRecord(DatabaseReader& file) {
  activityType& record = activities_.emplace_back();
  Status status = record.loadFileEntry(file, textMemory_);
  if (!status.isOk()) {
    activities_.pop_back();
  }
  return status;
}

Status adventureType::copyRecord(DatabaseReader& file, Writer& out) const {
  // The record is made in a little memory of its own, gone with it.
  std::array<char, RECORD_LINE_MAX> space{};
  std::pmr::monotonic_buffer_resource memory(space.data(), space.size(), std::pmr::null_memory_resource());
  activityType record;
  Status status = record.loadFileEntry(file, memory);
  if (status.isOk()) {
    record.saveFileEntry(out);
  }
  return status;
}

void adventureType::doMenu(Console& console, char& choice) const {
  choice = 0;
  do {
    const std::optional<char> letter = askLetter(console, MENU);
    choice = letter ? *letter : 'q';
  } while (MENU_LETTERS.find(choice) == std::string_view::npos);
  console.out.fill('\n', SCROLL_LINES);
}

void adventureType::displayAll(Writer& out, const Display& display) const {
  out.write("-= Activities =-\n");
  for (const activityType& record : activities_) {
    record.show(out, display);
  }
}

void adventureType::displayAll(Writer& out, char code, const Display& display) const {
  out.write("-= Activities =-\n");
  for (const activityType& record : activities_) {
    if (record.checkSeason(code)) {
      record.show(out, display);
    }
  }
}

adventureType::EntryResult adventureType::newActivity(Console& console) {
  if (numEntries() >= maxEntries_) {
    console.out.write(
        "\nMaximum number of entries reached.\n"
        "Delete the \"database.txt\" file to start with a higher limit.\n");
    return EntryResult::full;
  }
  activityType record;
  if (!record.getInfo(console, textMemory_)) {
    return EntryResult::inputEnded;
  }
  if (activities_.size() == activities_.capacity()) {
    // Grow as the standard containers do, but never past the capacity.
    activities_.reserve(
        std::min(std::max<std::size_t>(1, 2 * activities_.size()), static_cast<std::size_t>(maxEntries_)));
  }
  activities_.push_back(record);
  return EntryResult::added;
}
