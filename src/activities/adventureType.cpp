/*
 * Keeps a session's activities: it fills the list from a database, or starts an empty one with a
 * capacity the user gives, then offers the menu, lists records and takes new ones. A load goes
 * through the database object, which stores its lines and records here through fileBlock and
 * loadRecord. Loading must come first, because it also sets the capacity that newActivity checks.
 */
#include "activities/adventureType.h"

#include <algorithm>
#include <optional>
#include <type_traits>

#include "activities/recordListing.h"
#include "base/common.h"
#include "base/writer.h"
#include "database/bulkMemory.h"
#include "database/followLinks.h"
#include "database/recordFormat.h"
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

// doMenu accepts a letter only if it is found here, so one added to the menu text must be added
// here too, or choosing it just brings the menu back.
constexpr std::string_view MENU_LETTERS = "asufwnq";

// Scrolls the menu off the screen before the chosen action prints anything.
constexpr std::size_t SCROLL_LINES = 100;

// Says what a load found, as it found it: also when the load failed midway,
// or memory ran out during it, the lines for what was found are written.
class LoadAnnouncement {
 public:
  LoadAnnouncement(Writer& out, const DatabaseLoad& found) : out_(out), found_(found) {}
  LoadAnnouncement(const LoadAnnouncement&) = delete;
  LoadAnnouncement& operator=(const LoadAnnouncement&) = delete;
  LoadAnnouncement(LoadAnnouncement&&) = delete;
  LoadAnnouncement& operator=(LoadAnnouncement&&) = delete;
  // Runs however the enclosing scope is left, early return included. It reads through the
  // reference, so it sees what the load put there after construction; that result must outlive
  // this object.
  ~LoadAnnouncement() {
    if (found_.found) {
      out_.write("\nDatabase file found.\n");
    }
    if (found_.count) {
      out_.write("Loading ");
      out_.writeInt(*found_.count);
      out_.write(*found_.count == 1 ? " entry.\n" : " entries.\n");
    }
  }

 private:
  Writer& out_;
  const DatabaseLoad& found_;
};

// The line that tells of a copy a save cut short left: what it is, what it
// holds, and what the user may do with it.
std::string leftoverLine(const std::string& folder, const Leftover& leftover) {
  std::string line = folder == "." ? leftover.name : shownInMessage(folder) + "/" + leftover.name;
  line += ", left by a save that did not finish, ";
  if (leftover.activities) {
    line += "holds " + std::to_string(*leftover.activities) +
            (*leftover.activities == 1 ? " activity" : " activities");
  } else {
    line += "does not read as a catalogue";
  }
  switch (leftover.comparison) {
    case Leftover::Comparison::same:
      line += " and is the same as " + std::string(DATABASE_NAME);
      break;
    case Leftover::Comparison::differs:
      line += " and differs from " + std::string(DATABASE_NAME);
      break;
    case Leftover::Comparison::databaseMissing:
      line += ", and there is no " + std::string(DATABASE_NAME);
      break;
  }
  return line + "; it is kept: look at it, and to use it, rename it to " + DATABASE_NAME +
         " once this session has ended; or delete it";
}

}  // namespace

// The database object gets this catalogue as its record store. Being declared last, it is
// destroyed first, while the records and their lines still exist.
adventureType::adventureType()
    : lines_(std::make_shared<LineMemory>(bulkMemory())), activities_(bulkMemory()), database_(*this) {}

Status adventureType::loadActivities(Console& console, const Notice& notice) {
  return loadActivities(console, DATABASE_NAME, FILE_BLOCK_MAX, notice);
}

Status adventureType::loadActivities(Console& console, const std::string& path, std::size_t blockMax,
                                     const Notice& notice) {
  DatabaseLoad found;
  {
    // The inner block ends before the leftover notices and the capacity question, so the load's
    // own lines come out ahead of them.
    const LoadAnnouncement announcement(console.out, found);
    if (Status loaded = database_.load(path, blockMax, found); !loaded.isOk()) {
      return loaded;
    }
  }
  LeftoversFound leftovers;
  database_.findLeftovers(path, leftovers);
  for (const Leftover& leftover : leftovers.kept) {
    notice(leftoverLine(leftovers.folder, leftover));
  }
  if (found.found) {
    if (found.byteOrderMark) {
      // The file is then not in the saved form, which the save writes.
      notice(
          std::string(DATABASE_NAME) +
          ": the UTF-8 byte-order mark at its start was dropped; the next save writes the file without it");
    }
    // The capacity equals what was loaded: after a file of 12 activities, newActivity finds 12 >=
    // 12 and reports the catalogue full.
    maxEntries_ = numEntries();
    return Status::ok();
  }
  if (found.empty) {
    notice(std::string(DATABASE_NAME) + " is empty: a new catalogue is started, as when there is no file");
  }
  console.out.write("No database file found.\n");
  Answer<std::int32_t> capacity;
  // Nothing is held yet, so a cancel gives nothing up: the question is asked
  // again, and the user told how to leave instead.
  while ((capacity = askNumber(console, "How many entries maximum do you wish to create? ", 0)).reply ==
         Reply::cancelled) {
    static_cast<void>(takeCancel());
    console.out.dropBuffered();
    notice("cancelled: " + std::string(DATABASE_NAME) +
           " is created once the number of entries is given; Ctrl-D leaves without it");
  }
  if (!capacity.answered()) {
    return Status::refused(std::string(DATABASE_NAME) +
                           ": not created: the input ended before the number of entries was given");
  }
  setCapacity(capacity.value);
  return Status::ok();
}

Status adventureType::loadFile(Reader& file, Writer& out, const std::string& fileName) {
  DatabaseLoad found;
  Status loaded = Status::ok();
  {
    const LoadAnnouncement announcement(out, found);
    loaded = database_.read(file, fileName, found);
  }
  // After a failed load the capacity stays as it was, 0 in a new catalogue, so newActivity adds
  // nothing to a partial list.
  if (loaded.isOk()) {
    maxEntries_ = numEntries();
  }
  return loaded;
}

char* adventureType::fileBlock(std::size_t size) {
  lines_->fileBlock = BulkBlock(size);
  return lines_->fileBlock.data();
}

// The record is built in its final place and taken off again on failure, so numEntries counts only
// records that loaded. What a failed one took from the arena stays taken, as a monotonic resource
// frees nothing singly.
Status adventureType::loadRecord(DatabaseReader& file) {
  activityType& record = activities_.emplace_back();
  Status status = record.loadFileEntry(file, lines_->arena);
  if (!status.isOk()) {
    activities_.pop_back();
  }
  return status;
}

Status adventureType::copyRecord(DatabaseReader& file, Writer& out) const {
  // The record is made in a little memory of its own, gone with it.
  std::array<char, RECORD_LINE_MAX> space{};
  // With the null resource behind it, a request beyond the array throws std::bad_alloc instead of
  // reaching the heap.
  std::pmr::monotonic_buffer_resource memory(space.data(), space.size(), std::pmr::null_memory_resource());
  activityType record;
  Status status = record.loadFileEntry(file, memory);
  if (status.isOk()) {
    record.saveFileEntry(out);
  }
  return status;
}

Reply adventureType::doMenu(Console& console, char& choice) const {
  choice = 0;
  do {
    const Answer<char> letter = askLetter(console, MENU);
    if (letter.reply == Reply::cancelled) {
      return Reply::cancelled;
    }
    // The end of the input becomes 'q', which is a menu letter, so the loop ends instead of asking
    // again without end.
    choice = letter.answered() ? letter.value : 'q';
  } while (MENU_LETTERS.find(choice) == std::string_view::npos);
  console.out.fill('\n', SCROLL_LINES);
  return Reply::answered;
}

bool adventureType::showUnsaved(Writer& file, CharacterSet set) const {
  bool changed = false;
  // The write stands left of the || so that it runs for each piece; with changed first, the pieces
  // after the first altered one would not be written.
  database_.forEachUnsavedPiece(
      [&](std::string_view piece) { changed = writeVisibleLines(file, piece, set) || changed; });
  return changed;
}

void adventureType::displayAll(Writer& out, const Display& display) const {
  out.write("-= Activities =-\n");
  listing::showRecords(activities_, out, display, [](const activityType&) { return true; });
}

void adventureType::displayAll(Writer& out, char code, const Display& display) const {
  out.write("-= Activities =-\n");
  // A listing of 196608 records (192 * 1024) or more, not for a terminal, may run this test on two
  // threads at once, so it must only read.
  listing::showRecords(activities_, out, display,
                       [code](const activityType& record) { return record.checkSeason(code); });
}

adventureType::EntryResult adventureType::newActivity(Console& console) {
  if (numEntries() >= maxEntries_) {
    console.out.write(
        "\nMaximum number of entries reached.\n"
        "Delete the \"database.txt\" file to start with a higher limit.\n");
    return EntryResult::full;
  }
  activityType record;
  // The answers go into a local record, so a cancel or the end of the input leaves the list as it
  // was.
  if (const Reply reply = record.getInfo(console, lines_->arena); reply != Reply::answered) {
    return reply == Reply::cancelled ? EntryResult::cancelled : EntryResult::inputEnded;
  }
  // Full storage doubles within the limit: 600 records of at most 1000 reserve min(1200, 1000) =
  // 1000, and an empty list reserves 1. The check at the top ensures that the limit exceeds the
  // size, so one more fits.
  if (activities_.size() == activities_.capacity()) {
    // Grow as the standard containers do, but never past the capacity.
    activities_.reserve(
        std::min(std::max<std::size_t>(1, 2 * activities_.size()), static_cast<std::size_t>(maxEntries_)));
  }
  activities_.push_back(record);
  return EntryResult::added;
}
