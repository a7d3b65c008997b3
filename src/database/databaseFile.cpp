#include "database/databaseFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "activityType.h"
#include "base/memory.h"
#include "base/reader.h"
#include "base/writer.h"
#include "database/databaseReader.h"
#include "database/followLinks.h"
#include "database/recordFormat.h"
#include "database/saveTarget.h"
#include "database/sharedFolder.h"
#include "terminal/safeDisplay.h"

namespace {

// The most of a database file held in memory for its load.
constexpr std::size_t FILE_BLOCK_MAX = std::size_t{1} << 30;

// How often a save looks at the file before it gives up on one that another
// program keeps changing while the new file is written.
constexpr int LOOKS_MAX = 5;

std::string systemError(const std::string& fileName, const char* what, int error) {
  return fileName + ": " + what + ": " + std::strerror(error);
}

}  // namespace

// A load under way: the file, read whole into a block where it fits.
struct DatabaseFile::Load {
  FileDescriptor owned;
  struct stat status {};
  std::unique_ptr<char[]> block;
  std::optional<Reader> reader;
  std::optional<DatabaseReader> database;
  std::int32_t loaded = 0;
};

DatabaseFile::DatabaseFile() = default;
DatabaseFile::~DatabaseFile() = default;

Status DatabaseFile::startLoad(const std::string& path, DatabaseLoad& found) {
  const std::string fileName = DATABASE_NAME;
  resolved_ = path;
  const Status followed = followLinks(resolved_);
  if (followed.code() == Status::Code::refused) {
    return Status::refused(fileName + ": cannot read: " + followed.message());
  }
  // Not a link when it was looked at: one put in its place since is not
  // followed either. Not blocking, so that a FIFO of that name cannot keep
  // the program waiting.
  FileDescriptor file;
  if (followed.isOk()) {
    file = FileDescriptor(::open(resolved_.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  }
  const int error = followed.isOk() ? errno : followed.systemError();
  if (file.valid()) {
    const int fd = file.get();
    return startLoad(std::move(file), fd, found);
  }
  return error == ENOENT ? Status::ok() : Status::failed(error, systemError(fileName, "cannot read", error));
}

Status DatabaseFile::startLoad(FileDescriptor owned, int fd, DatabaseLoad& found) {
  const std::string fileName = DATABASE_NAME;
  auto load = std::make_unique<Load>();
  if (::fstat(fd, &load->status) != 0 || S_ISDIR(load->status.st_mode)) {
    const int error = S_ISDIR(load->status.st_mode) ? EISDIR : errno;
    return Status::failed(error, systemError(fileName, "cannot read", error));
  }
  if (!S_ISREG(load->status.st_mode)) {
    return Status::refused(fileName + ": cannot read: not a regular file");
  }
  const bool session = owned.valid();
  load->owned = std::move(owned);
  // An empty file, such as touch makes, holds nothing to lose. It is known,
  // with its content, so that the save replaces it only while it is still
  // empty, and keeps what another program puts in it meanwhile. Another
  // program's copy must hold a count.
  char first = 0;
  found.empty = session && load->status.st_size == 0 && ::pread(fd, &first, 1, 0) == 0;
  if (found.empty) {
    known_ = KnownFile{FileIdentity::of(load->status), "", 0, 0};
    return Status::ok();
  }
  found.found = true;
  if (!session) {
    // Another program's copy, read a record at a time from its start.
    if (::lseek(fd, 0, SEEK_SET) != 0) {
      return Status::failed(errno, systemError(fileName, "cannot read", errno));
    }
    load->reader.emplace(fd);
  } else {
    // One byte more than its size, to notice a file that grows meanwhile.
    const auto size = static_cast<std::size_t>(load->status.st_size);
    const std::size_t blockSize = std::min(size + 1, FILE_BLOCK_MAX);
    {
      const MemoryHandledHere handled;
      load->block.reset(new (std::nothrow) char[blockSize]);  // NOLINT(cppcoreguidelines-owning-memory)
    }
    if (!load->block) {
      return Status::failed(ENOMEM, "out of memory");
    }
    load->reader.emplace(fd, load->block.get(), blockSize);
  }
  return readCountLine(std::move(load), fileName, found);
}

Status DatabaseFile::readCountLine(std::unique_ptr<Load> load, const std::string& fileName,
                                   DatabaseLoad& found) {
  load->database.emplace(*load->reader, fileName);
  if (Status status = load->database->readCount(count_); !status.isOk()) {
    return status;
  }
  found.byteOrderMark = load->database->byteOrderMarkDropped();
  load_ = std::move(load);
  return Status::ok();
}

Status DatabaseFile::startLoad(std::string_view bytes, const std::string& fileName, DatabaseLoad& found,
                               std::size_t block) {
  auto load = std::make_unique<Load>();
  found.found = true;
  // Described as a file of that size, which takes all its blocks.
  load->status.st_size = static_cast<off_t>(bytes.size());
  load->status.st_blocks = static_cast<blkcnt_t>(bytes.size() / 512 + 1);
  load->reader.emplace(bytes, block);
  return readCountLine(std::move(load), fileName, found);
}

bool DatabaseFile::mayHold(std::int32_t count) const {
  // The shortest record line, "||s||0|0", without the line end the last one
  // may lack.
  constexpr std::int64_t shortestLine = (FIELD_COUNT - 1) + 1 + 2;
  // A sparse file holds little more than the blocks it takes, whatever its
  // size says.
  constexpr std::int64_t slack = std::int64_t{1} << 20;
  const std::int64_t size =
      std::min<std::int64_t>(load_->status.st_size, std::int64_t{load_->status.st_blocks} * 512 + slack);
  return count * shortestLine <= size;
}

Status DatabaseFile::loadRecord(activityType& record) {
  Load& load = *load_;
  if (load.database->atEnd()) {
    return load.database->fewerLinesThanCount(count_, load.loaded);
  }
  if (Status status = record.loadFileEntry(*load.database); !status.isOk()) {
    return status;
  }
  ++load.loaded;
  return Status::ok();
}

Status DatabaseFile::endLoad(std::int32_t count) {
  Load& load = *load_;
  DatabaseReader& database = *load.database;
  const bool endsThere = database.atEnd();
  if (!database.onlyBlanksLeft()) {
    return database.moreLinesThanCount(count);
  }
  if (Status status = database.readStatus(); !status.isOk()) {
    return status;
  }
  // Database text in memory, or another program's copy: no file of the
  // session's.
  if (!load.owned.valid()) {
    known_ = KnownFile{FileIdentity{}, "", count, count};
    load_.reset();
    return Status::ok();
  }
  // The file holds exactly what a save would write when its count line and
  // every record line are in the saved form, and nothing follows them.
  const auto size = static_cast<std::size_t>(load.status.st_size);
  // Beyond the block the bytes as loaded are not held: a change cannot be told
  // from them, and the save keeps whatever the file then holds.
  const bool heldWhole = load.reader->keepsBytes() && size < FILE_BLOCK_MAX;
  const std::string_view content(load.block.get(), heldWhole ? size : 0);
  // Each line read takes at least the bytes a save writes for it, and more
  // for any other form: the sizes are equal only for the saved form.
  const bool savedForm =
      heldWhole && endsThere && !content.empty() && content.back() == '\n' && database.savedSize() == size;
  known_ = KnownFile{FileIdentity::of(load.status), savedForm ? std::string() : std::string(content), count,
                     count};
  known_.inSavedForm = savedForm;
  load_.reset();
  return Status::ok();
}

void DatabaseFile::findLeftovers(LeftoversFound& found) const {
  found = LeftoversFound{};
  if (resolved_.empty()) {
    return;
  }
  found.folder = folderOf(resolved_);
  const FileDescriptor folder(::open(found.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Shared with other sessions that look, while a save in the folder holds
  // it alone: a file a save is writing is no leftover. The lock goes with
  // the descriptor.
  if (!folder.valid() || !lockFolderToLook(folder.get()).isOk()) {
    return;
  }
  tidyLeftovers(folder.get(), nameOf(resolved_), &found.kept, [](int fd) -> std::optional<std::int32_t> {
    std::int32_t count = 0;
    const auto counted = [&count](std::int32_t found) {
      count = found;
      return Status::ok();
    };
    const Status read = readCopy(fd, counted, nullptr);
    return read.isOk() ? std::optional<std::int32_t>(count) : std::nullopt;
  });
}

bool DatabaseFile::unchangedSince(const FileIdentity& now, const activityType* records,
                                  const std::string& path) const {
  if (!now.exists || !known_.identity.exists) {
    return now == known_.identity;
  }
  // The bytes are compared whatever the times say: a change through a memory
  // map, or one that set them back, does not show in them. A chmod moves the
  // time of change alone.
  FileIdentity changedAsKnown = now;
  changedAsKnown.changed = known_.identity.changed;
  if (changedAsKnown != known_.identity) {
    return false;
  }
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  // The content as loaded; or the saved form of the records the file holds,
  // made again a line at a time after the count line.
  std::array<char, 4096> line{};
  Writer lineWriter(-1, line.data(), line.size());
  std::int32_t slot = -1;
  return holdsExactly(file.get(), [&]() -> std::string_view {
    const std::int32_t at = slot++;
    if (!known_.inSavedForm) {
      return at == -1 ? std::string_view(known_.loadedBytes) : std::string_view();
    }
    lineWriter.dropBuffered();
    if (at == -1) {
      lineWriter.writeInt(known_.numInFile);
      lineWriter.put('\n');
    } else if (at < known_.numInFile) {
      records[at].saveFileEntry(lineWriter);
    }
    return lineWriter.buffered();
  });
}

namespace {

// A save that failed, placed nothing and had nothing to lose leaves the file
// as it was: no failure, but a note. One given up by the user is passed on
// as it is, so that they may try again.
Status keptAsItWas(const Status& saved, bool nothingLost, SaveOutcome& outcome) {
  const bool givenUp = saved.code() == Status::Code::interrupted || saved.code() == Status::Code::cancelled;
  if (saved.isOk() || !nothingLost || givenUp) {
    return saved;
  }
  outcome.kind = SaveOutcome::Kind::notRewritten;
  outcome.note = saved.message();
  return Status::ok();
}

}  // namespace

// NOLINTNEXTLINE(readability-function-cognitive-complexity): one look at the file, then one decision
Status DatabaseFile::save(const activityType* records, std::int32_t count, SaveOutcome& outcome,
                          LockWait& wait) {
  outcome = SaveOutcome{};
  const bool lacksRecords = known_.numNotInFile(count) > 0;
  // Nothing to write whatever the file holds now: the save need not look at
  // it, nor lock its folder.
  if (!lacksRecords && known_.inSavedForm && !known_.folderUnsynced && known_.identity.exists) {
    return Status::ok();
  }
  // A session that added nothing to a file it loaded loses nothing when the
  // file stays as it is.
  const bool nothingLost = known_.nothingToLose(count);
  SaveTarget target;
  Status saved = target.open(DATABASE_NAME, wait);
  for (int look = 1; saved.isOk(); ++look) {
    FileIdentity now;
    if (saved = target.identity(now); !saved.isOk()) {
      break;
    }
    // The file this session loaded or last wrote whole, unchanged since, is
    // replaced whole. Any other file (changed, replaced, deleted, or one
    // holding another program's records before this session's) is merged
    // into, or left as it is when the catalogue adds nothing to it.
    const bool whole = known_.holdsWholeFile && unchangedSince(now, records, target.path());
    if (!lacksRecords && (!whole || known_.inSavedForm)) {
      // What an earlier save put in place is on the disk only once its
      // folder is.
      if (known_.folderUnsynced && (saved = target.syncFolder()).isOk()) {
        known_.folderUnsynced = false;
        known_.numDurable = known_.numInFile;
      }
      return saved;
    }
    outcome.kind = whole ? SaveOutcome::Kind::saved : SaveOutcome::Kind::merged;
    target.expect(now);
    saved = write(records, count, target, whole, outcome);
    // Another program that does not take the lock made or changed the file
    // while the new one was written: it is looked at again, and kept, as a
    // change found at first is.
    if (saved.code() == Status::Code::changed && look < LOOKS_MAX) {
      saved = Status::ok();
      continue;
    }
    outcome.unlocked = !target.locked();
    if (target.placed()) {
      notePlaced(target, whole, count, saved.isOk());
    }
    break;
  }
  return keptAsItWas(saved, nothingLost && !target.placed(), outcome);
}

void DatabaseFile::notePlaced(const SaveTarget& target, bool whole, std::int32_t count, bool synced) {
  known_.folderUnsynced = !synced;
  if (synced) {
    known_.numDurable = count;
  }
  // Should the identity not be had, the old one stays: the next save then
  // finds the file changed, and keeps what is in it.
  FileIdentity placed;
  if (target.identity(placed).isOk()) {
    known_.identity = placed;
  }
  known_.loadedBytes.clear();
  // The file now holds all the catalogue has to save, even should the sync
  // of the folder have failed: a later save writes only what is added after
  // this.
  known_.numInFile = count;
  known_.holdsWholeFile = whole;
  known_.inSavedForm = true;
}

Status DatabaseFile::write(const activityType* records, std::int32_t count, SaveTarget& target, bool whole,
                           SaveOutcome& outcome) const {
  // Unless the file is replaced whole, its records come first, the
  // catalogue's ones that it lacks after them: another session saved
  // meanwhile (or the file was replaced, changed or deleted), or an earlier
  // save of this one put its records after what another had saved. The path
  // has no links left to follow: one put in its place since is not followed
  // either.
  FileDescriptor file;
  if (!whole) {
    file = FileDescriptor(::open(target.path().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid() && errno != ENOENT) {
      return Status::failed(errno, systemError(DATABASE_NAME, "cannot read", errno));
    }
  }
  if (Status created = target.create(); !created.isOk()) {
    return created;
  }
  Writer& out = target.writer();
  const std::int32_t from = whole ? 0 : known_.numInFile;
  const auto counted = [&](std::int32_t found) {
    if (std::int64_t{found} + (count - from) > INT32_MAX) {
      return Status::refused(std::string(DATABASE_NAME) + ": cannot save: with the " + std::to_string(found) +
                             " activities now in it, there would be more than " + std::to_string(INT32_MAX));
    }
    outcome.alreadyThere = found;
    out.writeInt(found + (count - from));
    out.put('\n');
    return Status::ok();
  };
  // A file that is gone holds none.
  Status status = file.valid() ? readCopy(file.get(), counted, &out) : counted(0);
  for (std::int32_t slot = from; status.isOk() && slot < count; ++slot) {
    records[slot].saveFileEntry(out);
  }
  return status.isOk() ? target.replace() : status;
}

Status DatabaseFile::readCopy(int fd, const std::function<Status(std::int32_t count)>& counted, Writer* out) {
  // Read as the load reads, a record at a time from its start: a file of any
  // size takes no more memory. An empty file is refused.
  DatabaseFile copy;
  DatabaseLoad found;
  Status status = copy.startLoad(FileDescriptor(), fd, found);
  if (status.isOk()) {
    status = counted(copy.count_);
  }
  activityType record;
  for (std::int32_t read = 0; status.isOk() && read < copy.count_; ++read) {
    if (status = copy.loadRecord(record); status.isOk() && out != nullptr) {
      record.saveFileEntry(*out);
    }
  }
  return status.isOk() ? copy.endLoad(copy.count_) : status;
}

bool DatabaseFile::writeUnsaved(const activityType* records, std::int32_t count, Writer& file,
                                const std::optional<CharacterSet>& set) const {
  std::array<char, 4096> line{};
  Writer lineWriter(-1, line.data(), line.size());
  bool changed = false;
  for (std::int32_t slot = known_.numDurable; slot < count; ++slot) {
    if (!set) {
      records[slot].saveFileEntry(file);
      continue;
    }
    lineWriter.dropBuffered();
    records[slot].saveFileEntry(lineWriter);
    changed = writeVisibleLines(file, lineWriter.buffered(), *set) || changed;
  }
  return changed;
}

void writeDatabase(const activityType* records, std::int32_t count, Writer& file) {
  file.writeInt(count);
  file.put('\n');
  for (std::int32_t slot = 0; slot < count; ++slot) {
    records[slot].saveFileEntry(file);
  }
}
