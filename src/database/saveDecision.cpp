#include "database/saveDecision.h"

#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace {

constexpr long NANOSECONDS_PER_SECOND = 1000000000;

// The coarsest time stamps in use: FAT counts modification times in steps of
// two seconds.
constexpr struct timespec COARSEST_TICK = {2, 0};
// A file system that dates changes by this machine's clock takes the kernel's
// coarse clock, which lags the system's clock by at most one tick: 10 ms at
// the fewest ticks a second a kernel is built with (100). Ten times that.
constexpr struct timespec LOCAL_TICK = {0, 100000000};

// Whether 'time' is no earlier than 'tick' before 'seenAt'.
bool withinTickOf(const struct timespec& time, const struct timespec& seenAt, const struct timespec& tick) {
  struct timespec limit = {seenAt.tv_sec - tick.tv_sec, seenAt.tv_nsec - tick.tv_nsec};
  if (limit.tv_nsec < 0) {
    limit.tv_sec -= 1;
    limit.tv_nsec += NANOSECONDS_PER_SECOND;
  }
  return time.tv_sec > limit.tv_sec || (time.tv_sec == limit.tv_sec && time.tv_nsec >= limit.tv_nsec);
}

}  // namespace

void KnownFile::noteLoaded(const FileIdentity& identity, const struct timespec& seenAt, const char* bytes,
                           std::int32_t count, bool inSavedForm) {
  *this = KnownFile{};
  this->identity = identity;
  this->seenAt = seenAt;
  this->bytes = bytes;
  numInFile = count;
  numDurable = count;
  this->inSavedForm = inSavedForm;
}

void KnownFile::notePlaced(const SaveDecision& decision, std::int32_t numRecords, bool synced,
                           const std::optional<FileIdentity>& now, const struct timespec& seenAt) {
  folderUnsynced = !synced;
  if (synced) {
    numDurable = numRecords;
  }
  // Should the identity not be had, the old one stays: the next save then
  // finds the file changed, and keeps what is in it.
  if (now) {
    identity = *now;
    this->seenAt = seenAt;
  }
  bytes = nullptr;
  // The file now holds all the catalogue has to save, even should the sync
  // of the folder have failed: a later save writes only what is added after
  // this.
  numInFile = numRecords;
  holdsWholeFile = decision.action == SaveAction::write;
  inSavedForm = true;
}

ChangeTimes changeTimesOf(int fd) {
  // As linux/magic.h numbers them.
  constexpr unsigned long fatMagic = 0x4d44;
  constexpr unsigned long exfatMagic = 0x2011bab0;
  constexpr unsigned long ext4Magic = 0xef53;  // ext2 and ext3 too
  constexpr unsigned long xfsMagic = 0x58465342;
  constexpr unsigned long btrfsMagic = 0x9123683e;
  constexpr unsigned long tmpfsMagic = 0x01021994;
  struct statfs fileSystem {};
  if (::fstatfs(fd, &fileSystem) != 0) {
    return ChangeTimes::coarse;
  }
  switch (static_cast<unsigned long>(fileSystem.f_type)) {
    case fatMagic:
    case exfatMagic:
      return ChangeTimes::none;
    case ext4Magic:
    case xfsMagic:
    case btrfsMagic:
    case tmpfsMagic:
      return ChangeTimes::local;
    default:
      return ChangeTimes::coarse;
  }
}

bool mayHideAChange(const FileIdentity& identity, const struct timespec& seenAt) {
  // A rewrite that keeps the size and sets the modification time back (cp
  // -p) shows only in the bytes. So does what a file whose size reads 0
  // holds (a link into /proc, some FUSE file systems): emptiness is told by
  // reading, which costs nothing for a file that is empty.
  if (identity.changeTimes == ChangeTimes::none || identity.size == 0) {
    return true;
  }
  // A time of change with no nanoseconds may come from a file system that
  // keeps whole seconds (an ext2 or ext3 with small inodes reads as ext4).
  const bool localTimes = identity.changeTimes == ChangeTimes::local && identity.changed.tv_nsec != 0;
  const struct timespec& tick = localTimes ? LOCAL_TICK : COARSEST_TICK;
  return withinTickOf(identity.modified, seenAt, tick) || withinTickOf(identity.changed, seenAt, tick);
}

bool holdsExactly(int fd, std::string_view bytes) {
  if (fd < 0) {
    return false;
  }
  std::array<char, std::size_t{1} << 16> buffer{};
  off_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    const auto count = static_cast<std::size_t>(got);
    if (count == 0) {
      return bytes.empty();
    }
    if (count > bytes.size() || std::memcmp(buffer.data(), bytes.data(), count) != 0) {
      return false;
    }
    bytes.remove_prefix(count);
    offset += got;
  }
}

SaveDecision decideSave(const KnownFile& known, std::int32_t numRecords, const FileIdentity& now,
                        bool unchanged) {
  const bool lacksRecords = known.numNotInFile(numRecords) > 0;
  SaveDecision decision;
  if (unchanged && known.holdsWholeFile) {
    decision.action = lacksRecords || !known.inSavedForm ? SaveAction::write : SaveAction::nothing;
  } else {
    decision.action = lacksRecords ? SaveAction::merge : SaveAction::leaveAlone;
  }
  switch (decision.action) {
    case SaveAction::nothing:
    case SaveAction::leaveAlone:
      decision.outcome = unchanged ? SaveOutcome::Kind::alreadySaved : SaveOutcome::Kind::leftToOthers;
      // What an earlier save put in place is on the disk only once its
      // folder is.
      decision.syncFolder = known.folderUnsynced;
      break;
    case SaveAction::write:
      decision.outcome = SaveOutcome::Kind::written;
      break;
    case SaveAction::merge: {
      // Only a file whose identity cannot tell, and that this session itself
      // put in place, is merged without a word: it may well not have changed.
      const bool seenChanged = now != known.identity || known.bytes != nullptr;
      decision.outcome =
          seenChanged || !known.holdsWholeFile ? SaveOutcome::Kind::merged : SaveOutcome::Kind::written;
      break;
    }
  }
  return decision;
}
