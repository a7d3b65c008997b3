#include "activities/adventureType.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <type_traits>

#include "base/common.h"
#include "base/sideThread.h"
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

adventureType::adventureType()
    : lines_(std::make_shared<LineMemory>(bulkMemory())), activities_(bulkMemory()), database_(*this) {}

Status adventureType::loadActivities(Console& console, const Notice& notice) {
  return loadActivities(console, DATABASE_NAME, FILE_BLOCK_MAX, notice);
}

Status adventureType::loadActivities(Console& console, const std::string& path, std::size_t blockMax,
                                     const Notice& notice) {
  DatabaseLoad found;
  {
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
    maxEntries_ = numEntries();
    return Status::ok();
  }
  if (found.empty) {
    notice(std::string(DATABASE_NAME) + " is empty: a new catalogue is started, as when there is no file");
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
  DatabaseLoad found;
  Status loaded = Status::ok();
  {
    const LoadAnnouncement announcement(out, found);
    loaded = database_.read(file, fileName, found);
  }
  if (loaded.isOk()) {
    maxEntries_ = numEntries();
  }
  return loaded;
}

char* adventureType::fileBlock(std::size_t size) {
  lines_->fileBlock = BulkBlock(size);
  return lines_->fileBlock.data();
}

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

bool adventureType::showUnsaved(Writer& file, CharacterSet set) const {
  bool changed = false;
  database_.forEachUnsavedPiece(
      [&](std::string_view piece) { changed = writeVisibleLines(file, piece, set) || changed; });
  return changed;
}

namespace {

// How many records a block of a listing made side by side holds: enough that
// handing a block over costs little, few enough that its text stays in the
// processor's caches.
constexpr std::size_t LISTING_BLOCK = 1024;

// The smallest listing made side by side: below it, a second thread costs
// more than it saves (measured on two processors: 8% slower at 100,000
// records, 10% faster at 300,000).
constexpr std::size_t SIDE_BY_SIDE_LISTING_MIN = 192 * LISTING_BLOCK;

// Writes the records for which 'shown' holds to 'out', as 'display' says.
template <typename Shown>
void showRange(const activityType* from, const activityType* to, Writer& out, const Display& display,
               const Shown& shown) {
  for (; from != to; ++from) {
    if (shown(*from)) {
      from->show(out, display);
    }
  }
}

// A listing of many records, made in blocks of LISTING_BLOCK: this thread
// makes the even ones and writes every block in order, another the odd ones
// into one of two memory writers in turn, which this thread writes out.
// Going, it stops and joins the other thread, however the listing is left.
template <typename Shown>
class SideBySideListing {
 public:
  SideBySideListing(const std::pmr::vector<activityType>& records, const Display& display, Shown shown)
      : records_(records), display_(display), shown_(std::move(shown)) {}
  SideBySideListing(const SideBySideListing&) = delete;
  SideBySideListing& operator=(const SideBySideListing&) = delete;
  SideBySideListing(SideBySideListing&&) = delete;
  SideBySideListing& operator=(SideBySideListing&&) = delete;
  ~SideBySideListing() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // Writes the listing to 'out'; false, having written nothing, when no
  // second thread can be had.
  bool write(Writer& out) {
    if (!thread_.start([this] { makeOddBlocks(); })) {
      return false;
    }
    const std::size_t blocks = (records_.size() + LISTING_BLOCK - 1) / LISTING_BLOCK;
    for (std::size_t block = 0; block < blocks; block += 2) {
      showBlock(block, out);
      if (block + 1 < blocks) {
        const std::size_t odd = block / 2;
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this, odd] { return made_ > odd || failed_; });
        const bool made = made_ > odd;
        lock.unlock();
        if (made) {
          out.write(odds_.at(odd % 2).text());
        } else {
          showBlock(block + 1, out);
        }
        lock.lock();
        written_ = odd + 1;
        lock.unlock();
        changed_.notify_all();
      }
    }
    return true;
  }

 private:
  void showBlock(std::size_t block, Writer& out) const {
    const activityType* const first = records_.data() + block * LISTING_BLOCK;
    const std::size_t count = std::min(LISTING_BLOCK, records_.size() - block * LISTING_BLOCK);
    showRange(first, first + count, out, display_, shown_);
  }

  // The other thread's work: the odd blocks, each into the writer the one
  // two blocks before it took, once that has been written out.
  void makeOddBlocks() {
    const std::size_t blocks = (records_.size() + LISTING_BLOCK - 1) / LISTING_BLOCK;
    try {
      for (std::size_t block = 1, odd = 0; block < blocks; block += 2, ++odd) {
        {
          std::unique_lock<std::mutex> lock(mutex_);
          changed_.wait(lock, [this, odd] { return stop_ || odd < written_ + 2; });
          if (stop_) {
            return;
          }
        }
        Writer& text = odds_.at(odd % 2);
        text.clearText();
        showBlock(block, text);
        static_cast<void>(text.text());
        {
          const std::lock_guard<std::mutex> lock(mutex_);
          made_ = odd + 1;
        }
        changed_.notify_all();
      }
    } catch (const std::exception&) {
      // Memory ran out: this thread makes the rest.
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        failed_ = true;
      }
      changed_.notify_all();
    }
  }

  const std::pmr::vector<activityType>& records_;
  const Display& display_;
  const Shown shown_;
  std::array<Writer, 2> odds_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Under the mutex: how many odd blocks are made, and written out.
  std::size_t made_ = 0;
  std::size_t written_ = 0;
  bool failed_ = false;
  bool stop_ = false;
  // Last: it goes first, joined, while the rest is still there.
  SideThread thread_;
};

// Lists the records for which 'shown' holds, on two processors when there
// are many: the same bytes as on one. At a terminal, the texts are made
// visible under this thread's character set, and the terminal is the slower
// by far: one thread then.
template <typename Shown>
void showRecords(const std::pmr::vector<activityType>& records, Writer& out, const Display& display,
                 Shown shown) {
  if (!display.terminal && records.size() >= SIDE_BY_SIDE_LISTING_MIN && usableProcessors() > 1) {
    SideBySideListing<Shown> listing(records, display, shown);
    if (listing.write(out)) {
      return;
    }
  }
  showRange(records.data(), records.data() + records.size(), out, display, shown);
}

}  // namespace

void adventureType::displayAll(Writer& out, const Display& display) const {
  out.write("-= Activities =-\n");
  showRecords(activities_, out, display, [](const activityType&) { return true; });
}

void adventureType::displayAll(Writer& out, char code, const Display& display) const {
  out.write("-= Activities =-\n");
  showRecords(activities_, out, display,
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
  if (!record.getInfo(console, lines_->arena)) {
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
