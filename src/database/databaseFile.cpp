#include "database/databaseFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/fileDescriptor.h"
#include "base/reader.h"
#include "base/writer.h"
#include "database/databaseReader.h"
#include "database/folderLock.h"
#include "database/followLinks.h"
#include "database/recordFormat.h"
#include "database/saveTarget.h"

namespace {

// The most records set aside before any is read: 16 MB, enough for the
// largest catalogues in use at once, while a sparse file that claims
// gigabytes costs no more.
constexpr std::size_t FIRST_RESERVE_MAX = std::size_t{1} << 20;

// How often a save looks at the file before it gives up on one that another
// program keeps changing while the new file is written.
constexpr int LOOKS_MAX = 5;

std::string systemError(const std::string& fileName, const char* what, int error) {
  return fileName + ": " + what + ": " + std::strerror(error);
}

// Opens an existing database at 'path' for reading, named 'fileName' in
// errors. Not blocking, so that a FIFO of that name cannot keep the program
// waiting. An absent file gives an invalid descriptor and ok.
Status openDatabase(const std::string& path, const std::string& fileName, FileDescriptor& file,
                    struct stat& status) {
  const Status opened = openFollowingLinks(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, file);
  switch (opened.code()) {
    case Status::Code::ok:
      break;
    case Status::Code::notFound:
      return Status::ok();
    case Status::Code::refused:
      return Status::refused(fileName + ": cannot read: " + opened.message());
    default:
      return Status::failed(opened.systemError(), systemError(fileName, "cannot read", opened.systemError()));
  }
  if (::fstat(file.get(), &status) != 0) {
    return Status::failed(errno, systemError(fileName, "cannot read", errno));
  }
  if (S_ISDIR(status.st_mode)) {
    return Status::failed(EISDIR, systemError(fileName, "cannot read", EISDIR));
  }
  if (!S_ISREG(status.st_mode)) {
    return Status::refused(fileName + ": cannot read: not a regular file");
  }
  return Status::ok();
}

}  // namespace

Status DatabaseFile::load(const std::string& path, std::size_t blockMax, DatabaseLoad& found) {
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
    return Status::ok();
  }
  // An empty file, such as touch makes, holds nothing to lose. It is known,
  // with its content, so that the save replaces it only while it is still
  // empty, and keeps what another program puts in it meanwhile.
  const char* bytes = "";
  bool savedForm = false;
  char first = 0;
  found.empty = status.st_size == 0 && ::pread(file.get(), &first, 1, 0) == 0;
  if (!found.empty) {
    found.found = true;
    // The file is read once, into a block the records view their lines in:
    // one byte more than its size, to notice a file that grows meanwhile.
    const auto size = static_cast<std::size_t>(status.st_size);
    const std::size_t blockSize = std::min(size + 1, blockMax);
    char* const block = records_.fileBlock(blockSize);
    Reader reader(file.get(), block, blockSize);
    if (Status loaded = readRecords(reader, fileName, found); !loaded.isOk()) {
      return loaded;
    }
    // The block holds the whole file as read, to compare with the file at
    // the save should its size and times not tell.
    bytes = size < blockSize ? block : nullptr;
    savedForm = inSavedForm(records_, file.get(), size);
  }
  FileIdentity identity = FileIdentity::of(status);
  identity.changeTimes = changeTimesOf(file.get());
  known_.noteLoaded(identity, seenAt, bytes, found.count.value_or(0), savedForm);
  if (found.found && !savedForm) {
    startWritingAhead(path);
  }
  return Status::ok();
}

void DatabaseFile::findLeftovers(const std::string& path, LeftoversFound& found) const {
  found = LeftoversFound{};
  std::string resolved = path;
  if (!followLinks(resolved).isOk()) {
    return;
  }
  found.folder = folderOf(resolved);
  const FileDescriptor folder(::open(found.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Shared with other sessions that look, while a save in the folder holds
  // it alone: a file a save is writing is no leftover. The lock goes with
  // the descriptor.
  if (!folder.valid() || !lockFolderToLook(folder.get()).isOk()) {
    return;
  }
  tidyLeftovers(folder.get(), nameOf(resolved), &found.kept, [this](int fd) -> std::optional<std::int32_t> {
    // Only counted: what is copied is dropped as it comes.
    Writer dropped;
    dropped.discard();
    std::int32_t count = 0;
    if (!copyRecords(records_, fd, DATABASE_NAME, 0, dropped, count).isOk()) {
      return std::nullopt;
    }
    return count;
  });
}

void DatabaseFile::startWritingAhead(const std::string& path) {
  // The thread's own snapshot: the pieces of the lines, and a share of the
  // memory they lie in, which nothing changes. It thus depends neither on the
  // catalogue staying as it is nor on when the catalogue goes.
  std::vector<std::string_view> pieces;
  forEachPiece(records_, 0, [&pieces](std::string_view piece) { pieces.push_back(piece); });
  std::shared_ptr<const void> memory = records_.lineMemory();
  aheadCount_ = records_.numRecords();
  ahead_.start(path, [count = records_.numRecords(), pieces = std::move(pieces),
                      memory = std::move(memory)](Writer& out) {
    out.writeInt(count);
    out.put('\n');
    for (const std::string_view piece : pieces) {
      out.write(piece);
    }
  });
}

Status DatabaseFile::read(Reader& file, const std::string& fileName, DatabaseLoad& found) {
  Status loaded = readRecords(file, fileName, found);
  if (loaded.isOk()) {
    known_.noteLoaded(FileIdentity{}, {}, nullptr, found.count.value_or(0), false);
  }
  return loaded;
}

Status DatabaseFile::readRecords(Reader& file, const std::string& fileName, DatabaseLoad& found) {
  DatabaseReader database(file, fileName);
  std::int32_t count = 0;
  if (Status status = database.readCount(count); !status.isOk()) {
    return status;
  }
  found.count = count;
  found.byteOrderMark = database.byteOrderMarkDropped();

  // Room for the records the file seems to hold, but only so much at first:
  // a file's size is only a hint (a sparse file can claim gigabytes it does
  // not hold), so the rest is added as records arrive.
  const std::size_t expected =
      std::min(static_cast<std::size_t>(count), file.sizeHint() / RECORD_LINE_MIN + 1);
  std::size_t room = std::min(expected, FIRST_RESERVE_MAX);
  records_.reserveRecords(room);
  for (std::int32_t loaded = 0; loaded < count; ++loaded) {
    if (database.atEnd()) {
      return database.fewerLinesThanCount(count, loaded);
    }
    const auto slot = static_cast<std::size_t>(loaded);
    if (slot == room && slot < expected) {
      room = std::min(2 * slot, expected);
      records_.reserveRecords(room);
    }
    if (Status status = records_.loadRecord(database); !status.isOk()) {
      return status;
    }
  }
  if (!database.onlyBlanksLeft()) {
    return database.moreLinesThanCount(count);
  }
  return database.readStatus();
}

Status DatabaseFile::save(SaveOutcome& outcome, LockWait& wait) {
  if (known_.nothingToWrite(records_.numRecords())) {
    outcome.kind = SaveOutcome::Kind::alreadySaved;
    return Status::ok();
  }
  // A session that added nothing to a file it loaded loses nothing when the
  // file stays as it is.
  const bool nothingLost = known_.nothingToLose(records_.numRecords());
  SaveTarget target(calls_);
  Status saved = saveInto(target, wait, outcome);
  // A save given up by the user is no failure to rewrite: the user may try
  // again.
  const bool givenUp = saved.code() == Status::Code::interrupted || saved.code() == Status::Code::cancelled;
  if (!saved.isOk() && nothingLost && !target.placed() && !givenUp) {
    outcome.kind = SaveOutcome::Kind::notRewritten;
    outcome.note = saved.message();
    return Status::ok();
  }
  return saved;
}

Status DatabaseFile::saveInto(SaveTarget& target, LockWait& wait, SaveOutcome& outcome) {
  if (Status status = target.open(DATABASE_NAME, wait); !status.isOk()) {
    return status;
  }
  Status saved = Status::ok();
  for (int look = 1;; ++look) {
    FileIdentity now;
    if (Status status = target.identity(now); !status.isOk()) {
      return status;
    }
    FileDescriptor compared;
    const bool unchanged = unchangedSince(known_, now, [&] {
      compared = FileDescriptor(::open(target.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
      return compared.get();
    });
    const SaveDecision decision = decideSave(known_, records_.numRecords(), now, unchanged);
    outcome.kind = decision.outcome;
    switch (decision.action) {
      case SaveAction::nothing:
      case SaveAction::leaveAlone:
        if (decision.syncFolder) {
          saved = target.syncFolder();
          if (saved.isOk()) {
            known_.noteSynced();
          }
        }
        return saved;
      case SaveAction::write:
        target.expect(now);
        saved = target.replace([this](Writer& file) { writeDatabase(records_, file); },
                               aheadCount_ == records_.numRecords() ? &ahead_ : nullptr);
        break;
      case SaveAction::merge:
        target.expect(now);
        saved = merge(target, outcome);
        break;
    }
    // Another program that does not take the lock made or changed the file
    // while the new one was written: it is looked at again, and kept, as a
    // change found at first is.
    if (saved.code() == Status::Code::changed && look < LOOKS_MAX) {
      continue;
    }
    outcome.unlocked = !target.locked();
    notePlaced(target, decision, saved);
    return saved;
  }
}

Status DatabaseFile::merge(SaveTarget& target, SaveOutcome& outcome) {
  // Another session saved meanwhile (or the file was replaced, changed or
  // deleted), or an earlier save of this one put its records after what
  // another had saved: the file's records come first, the catalogue's ones
  // that it lacks after them.
  const std::string fileName = DATABASE_NAME;
  FileDescriptor file;
  struct stat status {};
  if (Status opened = openDatabase(target.path(), fileName, file, status); !opened.isOk()) {
    return opened;
  }
  std::int32_t found = 0;
  Status copied = Status::ok();
  Status saved = target.replace([&](Writer& out) {
    const std::int32_t more = known_.numNotInFile(records_.numRecords());
    copied = copyRecords(records_, file.get(), fileName, more, out, found);
    if (copied.isOk()) {
      writeLines(records_, out, static_cast<std::size_t>(known_.numInFile));
    }
  });
  if (!copied.isOk()) {
    return copied;
  }
  outcome.alreadyThere = found;
  return saved;
}

void DatabaseFile::notePlaced(const SaveTarget& target, const SaveDecision& decision, const Status& saved) {
  if (!target.placed()) {
    return;
  }
  struct timespec seenAt {};
  ::clock_gettime(CLOCK_REALTIME, &seenAt);
  FileIdentity now;
  const bool identified = target.identity(now).isOk();
  known_.notePlaced(decision, records_.numRecords(), saved.isOk(),
                    identified ? std::optional<FileIdentity>(now) : std::nullopt, seenAt);
}

void DatabaseFile::writeUnsaved(Writer& file) const {
  writeLines(records_, file, static_cast<std::size_t>(known_.numDurable));
}
