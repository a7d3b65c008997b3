#include "database/saveDecision.h"

#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace {

// The coarsest time stamps in use: FAT counts modification times in steps of
// two seconds.
constexpr std::time_t COARSEST_TICK_SECONDS = 2;

bool withinTickOf(const struct timespec& time, const struct timespec& seenAt) {
  return time.tv_sec >= seenAt.tv_sec - COARSEST_TICK_SECONDS;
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

bool keepsNoChangeTime(int fd) {
  // As linux/magic.h numbers them.
  constexpr unsigned long fatMagic = 0x4d44;
  constexpr unsigned long exfatMagic = 0x2011bab0;
  struct statfs fileSystem {};
  if (::fstatfs(fd, &fileSystem) != 0) {
    return false;
  }
  const auto type = static_cast<unsigned long>(fileSystem.f_type);
  return type == fatMagic || type == exfatMagic;
}

bool mayHideAChange(const FileIdentity& identity, const struct timespec& seenAt) {
  // A rewrite that keeps the size and sets the modification time back (cp
  // -p) shows only in the bytes. So does what a file whose size reads 0
  // holds (a link into /proc, some FUSE file systems): emptiness is told by
  // reading, which costs nothing for a file that is empty.
  return identity.noChangeTime || identity.size == 0 || withinTickOf(identity.modified, seenAt) ||
         withinTickOf(identity.changed, seenAt);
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
