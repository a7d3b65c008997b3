#include "activities/adventureType.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <optional>

#include "base/common.h"
#include "base/fileDescriptor.h"
#include "base/reader.h"
#include "base/writer.h"
#include "database/atomicFile.h"
#include "database/bulkMemory.h"
#include "database/databaseReader.h"
#include "database/saveDecision.h"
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

// The shortest record line: "||s||0|0" and its line end. A file cannot hold
// more records than its size allows, whatever its count line claims.
constexpr std::size_t SHORTEST_RECORD_LINE = 9;

// The most of a file read into the block its records view: a larger file's
// lines beyond it are copied.
constexpr std::size_t FILE_BLOCK_MAX = std::size_t{1} << 30;

// The most records set aside before any is read: 16 MB, enough for the
// largest catalogues in use at once, while a sparse file that claims
// gigabytes costs no more.
constexpr std::size_t FIRST_RESERVE_MAX = std::size_t{1} << 20;

std::string systemError(const std::string& fileName, const char* what, int error) {
  return fileName + ": " + what + ": " + std::strerror(error);
}

// Opens an existing database at 'path' for reading, named 'fileName' in
// errors. Not blocking, so that a FIFO of that name cannot keep the program
// waiting. An absent file gives an invalid descriptor and ok.
Status openDatabase(const std::string& path, const std::string& fileName, FileDescriptor& file,
                    struct stat& status) {
  file = FileDescriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) {
    if (errno == ENOENT) {
      return Status::ok();
    }
    return Status::error(systemError(fileName, "cannot read", errno));
  }
  if (::fstat(file.get(), &status) != 0) {
    return Status::error(systemError(fileName, "cannot read", errno));
  }
  if (S_ISDIR(status.st_mode)) {
    return Status::error(systemError(fileName, "cannot read", EISDIR));
  }
  if (!S_ISREG(status.st_mode)) {
    return Status::error(fileName + ": cannot read: not a regular file");
  }
  return Status::ok();
}

}  // namespace

adventureType::adventureType() : textMemory_(bulkMemory()), activities_(bulkMemory()) {}

Status adventureType::loadActivities(Console& console) {
  return loadActivities(console, DATABASE_NAME, FILE_BLOCK_MAX);
}

Status adventureType::loadActivities(Console& console, const std::string& path, std::size_t blockMax) {
  const std::string fileName = DATABASE_NAME;
  FileDescriptor file;
  struct stat status {};
  // Taken before the file is looked at: what changes it later has a later time.
  struct timespec seenAt {};
  ::clock_gettime(CLOCK_REALTIME, &seenAt);
  if (Status opened = openDatabase(path, fileName, file, status); !opened.isOk()) {
    return opened;
  }
  if (!file.valid()) {
    console.out.write("No database file found.\n");
    const std::optional<std::int32_t> capacity =
        askNumber(console, "How many entries maximum do you wish to create? ", 0);
    if (!capacity) {
      return Status::error(fileName +
                           ": not created: the input ended before the number of entries was given");
    }
    setCapacity(*capacity);
    return Status::ok();
  }
  console.out.write("\nDatabase file found.\n");
  // The file is read once, into a block the records view their lines in:
  // one byte more than its size, to notice a file that grows meanwhile.
  const auto size = static_cast<std::size_t>(status.st_size);
  fileBlock_ = BulkBlock(std::min(size + 1, blockMax));
  Reader reader(file.get(), fileBlock_.data(), fileBlock_.size());
  if (Status loaded = loadFile(reader, console.out, fileName); !loaded.isOk()) {
    return loaded;
  }
  known_.identity = FileIdentity::of(status);
  known_.seenAt = seenAt;
  // The block holds the whole file as read, to compare with the file at the
  // save should its size and times not tell.
  known_.bytes = size < fileBlock_.size() ? fileBlock_.data() : nullptr;
  loadedInSavedForm_ = inSavedForm(file.get(), size);
  if (!loadedInSavedForm_) {
    ahead_.start(path, [this](Writer& out) { saveFile(out); });
  }
  return Status::ok();
}

bool adventureType::inSavedForm(int file, std::size_t size) const {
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
      std::to_chars(countLine.data(), countLine.data() + countLine.size(), numEntries()).ptr;
  *countEnd = '\n';
  if (!holds(std::string_view(countLine.data(), static_cast<std::size_t>(countEnd + 1 - countLine.data())))) {
    return false;
  }
  offset = static_cast<std::size_t>(countEnd + 1 - countLine.data());
  for (const activityType& record : activities_) {
    const std::string_view line = record.line();
    if (!record.lineAsInFile() && !holds(line)) {
      return false;
    }
    offset += line.size();
  }
  return offset == size;
}

Status adventureType::loadFile(Reader& file, Writer& out, const std::string& fileName) {
  DatabaseReader database(file, fileName);
  std::int32_t count = 0;
  if (Status status = database.readCount(count); !status.isOk()) {
    return status;
  }
  out.write("Loading ");
  out.writeInt(count);
  out.write(count == 1 ? " entry.\n" : " entries.\n");

  // Room for the records the file seems to hold, but only so much at first:
  // a file's size is only a hint (a sparse file can claim gigabytes it does
  // not hold), so the rest is added as records arrive.
  const std::size_t expected =
      std::min(static_cast<std::size_t>(count), file.sizeHint() / SHORTEST_RECORD_LINE + 1);
  activities_.reserve(std::min(expected, FIRST_RESERVE_MAX));
  for (std::int32_t loaded = 0; loaded < count; ++loaded) {
    if (database.atEnd()) {
      return database.error(std::to_string(count) + (count == 1 ? " record" : " records"),
                            std::to_string(loaded));
    }
    if (activities_.size() == activities_.capacity() && activities_.size() < expected) {
      activities_.reserve(std::min(2 * activities_.size(), expected));
    }
    activityType& record = activities_.emplace_back();
    if (Status status = record.loadFileEntry(database, textMemory_); !status.isOk()) {
      activities_.pop_back();
      return status;
    }
  }
  if (!database.onlyBlanksLeft()) {
    return database.error(
        "the end of the file after " + std::to_string(count) + (count == 1 ? " record" : " records"),
        "more text");
  }
  if (Status status = database.readStatus(); !status.isOk()) {
    return status;
  }
  maxEntries_ = count;
  numLoaded_ = count;
  numOnDisk_ = count;
  return Status::ok();
}

Status adventureType::saveActivities(SaveOutcome& outcome) {
  // A session that added nothing to a file it loaded loses nothing when the
  // file stays as it is.
  const bool nothingLost = nothingToLose();
  SaveTarget target;
  Status saved = save(target, outcome);
  if (!saved.isOk() && nothingLost && !target.placed()) {
    outcome.kind = SaveOutcome::Kind::notRewritten;
    outcome.note =
        saved.message() + " (nothing was added in this session, so " + DATABASE_NAME + " stays as it was)";
    return Status::ok();
  }
  return saved;
}

Status adventureType::save(SaveTarget& target, SaveOutcome& outcome) {
  if (Status status = target.open(DATABASE_NAME); !status.isOk()) {
    return status;
  }
  FileIdentity now;
  if (Status status = target.identity(now); !status.isOk()) {
    return status;
  }
  FileDescriptor compared;
  const bool unchanged = unchangedSince(known_, now, [&] {
    compared = FileDescriptor(::open(target.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    return compared.get();
  });
  const SaveAction action = decideSave(unchanged, mirrored_, numAdditions(), loadedInSavedForm_);
  if (action == SaveAction::nothing || action == SaveAction::leaveAlone) {
    outcome.kind = unchanged ? SaveOutcome::Kind::alreadySaved : SaveOutcome::Kind::leftToOthers;
    // What an earlier save put in place is on the disk only once its folder
    // is.
    if (unsynced_) {
      if (Status synced = target.syncFolder(); !synced.isOk()) {
        return synced;
      }
      unsynced_ = false;
      numOnDisk_ = numEntries();
    }
    return Status::ok();
  }
  if (action == SaveAction::write) {
    outcome.kind = SaveOutcome::Kind::written;
    Status saved = target.replace([this](Writer& file) { saveFile(file); }, ahead_);
    notePlaced(target, true, saved);
    return saved;
  }

  // Another session saved meanwhile (or the file was replaced, changed or
  // deleted), or an earlier save of this one put its additions after what
  // another had saved: the file's activities come first, those of this
  // session not yet in it after them.
  const std::string fileName = DATABASE_NAME;
  FileDescriptor file;
  struct stat status {};
  if (Status opened = openDatabase(target.path(), fileName, file, status); !opened.isOk()) {
    return opened;
  }
  std::int32_t found = 0;
  Status copied = Status::ok();
  Status saved = target.replace([&](Writer& out) {
    copied = copyRecords(file.get(), fileName, numAdditions(), out, found);
    if (copied.isOk()) {
      saveAdditions(out);
    }
  });
  if (!copied.isOk()) {
    return copied;
  }
  // Only a file whose identity cannot tell, and that this session itself put
  // in place, is merged without a word: it may well not have changed.
  const bool seenChanged = now != known_.identity || known_.bytes != nullptr;
  outcome.kind = seenChanged || !mirrored_ ? SaveOutcome::Kind::merged : SaveOutcome::Kind::written;
  outcome.alreadyThere = found;
  notePlaced(target, false, saved);
  return saved;
}

void adventureType::notePlaced(const SaveTarget& target, bool mirrored, const Status& saved) {
  if (!target.placed()) {
    return;
  }
  unsynced_ = !saved.isOk();
  if (saved.isOk()) {
    numOnDisk_ = numEntries();
  }
  // The file now holds all this session has to save, even should the save
  // have failed after that (the sync of the folder): a later save writes only
  // what is added after this.
  struct timespec seenAt {};
  ::clock_gettime(CLOCK_REALTIME, &seenAt);
  FileIdentity now;
  if (target.identity(now).isOk()) {
    known_.identity = now;
    known_.seenAt = seenAt;
  }
  known_.bytes = nullptr;
  numLoaded_ = numEntries();
  mirrored_ = mirrored;
  loadedInSavedForm_ = true;
}

void adventureType::saveAdditions(Writer& file) const {
  writeLines(file, static_cast<std::size_t>(numLoaded_));
}

void adventureType::saveUnsaved(Writer& file) const {
  writeLines(file, static_cast<std::size_t>(numOnDisk_));
}

void adventureType::saveFile(Writer& file) const {
  file.writeInt(numEntries());
  file.put('\n');
  writeLines(file, 0);
}

void adventureType::writeLines(Writer& file, std::size_t first) const {
  // Lines that lie one after the other, as those loaded from a file do, are
  // written in one piece.
  const auto end = activities_.end();
  for (auto record = activities_.begin() + static_cast<std::ptrdiff_t>(first); record != end;) {
    const char* const start = record->line().data();
    std::size_t length = 0;
    do {
      length += record->line().size();
      ++record;
    } while (record != end && record->line().data() == start + length);
    file.write(std::string_view(start, length));
  }
}

void adventureType::doMenu(Console& console, char& choice) const {
  choice = 0;
  do {
    const std::optional<char> letter = askLetter(console, MENU);
    choice = letter ? *letter : 'q';
  } while (MENU_LETTERS.find(choice) == std::string_view::npos);
  console.out.fill('\n', SCROLL_LINES);
}

void adventureType::displayAll(Writer& out) const {
  out.write("-= Activities =-\n");
  for (const activityType& record : activities_) {
    record.show(out);
  }
}

void adventureType::displayAll(Writer& out, char code) const {
  out.write("-= Activities =-\n");
  for (const activityType& record : activities_) {
    if (record.checkSeason(code)) {
      record.show(out);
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
