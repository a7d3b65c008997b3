#include "adventureType.h"

#include <cerrno>
#include <new>
#include <optional>
#include <string_view>

#include "base/memory.h"
#include "base/writer.h"
#include "common.h"
#include "database/databaseFile.h"
#include "database/followLinks.h"
#include "database/recordFormat.h"
#include "signals/cancel.h"
#include "terminal/answers.h"

// The record owns its texts, and the catalogue its records, as raw arrays.
// NOLINTBEGIN(cppcoreguidelines-owning-memory)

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
  // mv -n never replaces a file: a database.txt this session or another
  // saved meanwhile stays whole, and the copy stays beside it.
  return line + "; it is kept: look at it; to use it once this session has ended, \"mv -n " + leftover.name +
         " " + DATABASE_NAME + "\"" + (folder == "." ? "" : " in its directory") +
         " moves it only if there is no " + DATABASE_NAME +
         " by then (to add its activities to one, see \"Growing a full catalogue\" in quimbrel(1)); or "
         "delete it";
}

}  // namespace

bool adventureType::createStorage(std::int32_t capacity) {
  const MemoryHandledHere handled;
  activities = new (std::nothrow) activityType[static_cast<std::size_t>(capacity)];
  if (activities == nullptr) {
    return false;
  }
  maxEntries = capacity;
  return true;
}

Status adventureType::loadRecords(DatabaseFile& database, Writer& out) {
  const std::int32_t count = database.count();
  out.write("Loading ");
  out.writeInt(count);
  out.write(count == 1 ? " entry.\n" : " entries.\n");
  // Too small a file for its count, or too large a count for the memory at
  // hand: the file is read through all the same, so that a broken one is
  // refused at its first broken line as always, but no storage is made for
  // records it cannot hold.
  if (!database.mayHold(count) || !createStorage(count)) {
    activityType record;
    for (std::int32_t read = 0; read < count; ++read) {
      if (Status status = database.loadRecord(record); !status.isOk()) {
        return status;
      }
    }
    return Status::failed(ENOMEM, "out of memory");
  }
  for (; numEntries < maxEntries; ++numEntries) {
    if (Status status = database.loadRecord(activities[numEntries]); !status.isOk()) {
      return status;
    }
  }
  return database.endLoad(numEntries);
}

Status adventureType::loadActivities(Console& console, DatabaseFile& database, const Notice& notice) {
  DatabaseLoad found;
  Status loaded = database.startLoad(DATABASE_NAME, found);
  if (found.found) {
    console.out.write("\nDatabase file found.\n");
  }
  if (loaded.isOk() && found.found) {
    loaded = loadRecords(database, console.out);
  }
  if (!loaded.isOk()) {
    return loaded;
  }
  LeftoversFound leftovers;
  database.findLeftovers(leftovers);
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
    return Status::ok();
  }
  if (found.empty) {
    notice(std::string(DATABASE_NAME) + " is empty: a new catalogue is started, as when there is no file");
  }
  console.out.write("No database file found.\n");
  for (;;) {
    const Answer<std::int32_t> capacity =
        askNumber(console, "How many entries maximum do you wish to create? ", 0);
    if (capacity.reply == Reply::cancelled) {
      // Nothing is held yet, so a cancel gives nothing up: the question is
      // asked again, and the user told how to leave instead.
      static_cast<void>(takeCancel());
      console.out.dropBuffered();
      notice("cancelled: " + std::string(DATABASE_NAME) +
             " is created once the number of entries is given; Ctrl-D leaves without it");
      continue;
    }
    if (!capacity.answered()) {
      return Status::refused(std::string(DATABASE_NAME) +
                             ": not created: the input ended before the number of entries was given");
    }
    if (createStorage(capacity.value)) {
      return Status::ok();
    }
    notice(std::string(DATABASE_NAME) + ": cannot make room for " + std::to_string(capacity.value) +
           " entries: out of memory; give a smaller number");
  }
}

Reply adventureType::doMenu(Console& console, char& choice) const {
  choice = 0;
  do {
    const Answer<char> letter = askLetter(console, MENU, Recall::none);
    if (letter.reply == Reply::cancelled) {
      return Reply::cancelled;
    }
    choice = letter.answered() ? letter.value : 'q';
  } while (MENU_LETTERS.find(choice) == std::string_view::npos);
  console.out.fill('\n', SCROLL_LINES);
  return Reply::answered;
}

void adventureType::displayAll(Writer& out, const Display& display) const {
  out.write("-= Activities =-\n");
  for (std::int32_t slot = 0; slot < numEntries && !cancelPending() && !out.stopped(); ++slot) {
    activities[slot].show(out, display);
  }
}

void adventureType::displayAll(Writer& out, char code, const Display& display) const {
  out.write("-= Activities =-\n");
  for (std::int32_t slot = 0; slot < numEntries && !cancelPending() && !out.stopped(); ++slot) {
    if (activities[slot].checkSeason(code)) {
      activities[slot].show(out, display);
    }
  }
}

adventureType::EntryResult adventureType::newActivity(Console& console) {
  if (numEntries >= maxEntries) {
    console.out.write(
        "\nMaximum number of entries reached.\n"
        "Delete the \"database.txt\" file to start with a higher limit.\n");
    return EntryResult::full;
  }
  switch (activities[numEntries].getInfo(console)) {
    case Entry::filled:
      ++numEntries;
      return EntryResult::added;
    case Entry::inputEnded:
      return EntryResult::inputEnded;
    case Entry::cancelled:
      return EntryResult::cancelled;
    case Entry::outOfMemory:
      break;
  }
  return EntryResult::outOfMemory;
}

// NOLINTEND(cppcoreguidelines-owning-memory)
