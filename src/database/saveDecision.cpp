#include "database/saveDecision.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

void KnownFile::noteLoaded(const FileIdentity& identity, std::string bytes, std::int32_t count,
                           bool inSavedForm) {
  *this = KnownFile{};
  this->identity = identity;
  loadedBytes = std::move(bytes);
  numInFile = count;
  numDurable = count;
  this->inSavedForm = inSavedForm;
}

void KnownFile::notePlaced(const SaveDecision& decision, std::int32_t numRecords, bool synced,
                           const std::optional<FileIdentity>& now) {
  folderUnsynced = !synced;
  if (synced) {
    numDurable = numRecords;
  }
  // Should the identity not be had, the old one stays: the next save then
  // finds the file changed, and keeps what is in it.
  if (now) {
    identity = *now;
  }
  loadedBytes.clear();
  // The file now holds all the catalogue has to save, even should the sync
  // of the folder have failed: a later save writes only what is added after
  // this.
  numInFile = numRecords;
  holdsWholeFile = decision.action == SaveAction::write;
  inSavedForm = true;
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): two streams compared piece by piece
bool holdsExactly(int fd, const Pieces& next) {
  if (fd < 0) {
    return false;
  }
  std::array<char, std::size_t{1} << 16> buffer{};
  std::string_view read;
  off_t offset = 0;
  const auto readMore = [&] {
    for (;;) {
      const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
      if (got >= 0 || errno != EINTR) {
        read = std::string_view(buffer.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
        offset += got > 0 ? got : 0;
        return got > 0;
      }
    }
  };
  for (std::string_view piece = next(); !piece.empty(); piece = next()) {
    while (!piece.empty()) {
      if (read.empty() && !readMore()) {
        return false;
      }
      const std::size_t count = std::min(read.size(), piece.size());
      if (std::memcmp(read.data(), piece.data(), count) != 0) {
        return false;
      }
      read.remove_prefix(count);
      piece.remove_prefix(count);
    }
  }
  return read.empty() && !readMore();
}

SaveDecision decideSave(const KnownFile& known, std::int32_t numRecords, bool unchanged) {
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
    case SaveAction::merge:
      // Its identity or its bytes showed that another program changed it,
      // or this session's records already follow another program's.
      decision.outcome = SaveOutcome::Kind::merged;
      break;
  }
  return decision;
}
