// What a save does with database.txt: leave it, write the catalogue, or put
// this session's additions after what another program saved meanwhile.
#ifndef QUIMBREL_SAVE_DECISION_H
#define QUIMBREL_SAVE_DECISION_H

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "base/status.h"
#include "database/atomicFile.h"

class Writer;

// What the catalogue knows of database.txt as it last read or wrote it.
struct KnownFile {
  // Absent (exists false) for a new database.
  FileIdentity identity;
  // When the identity was taken, by the system's clock.
  struct timespec seenAt {};
  // The file's whole content, where the catalogue still holds it as it was
  // read; else null.
  const char* bytes = nullptr;
};

// Whether a rewrite of the file after 'seenAt' could have left its identity
// as it was: it is as large as before, and its times lie within the
// coarsest tick of the file systems in use (FAT's two seconds; an ext2 or
// ext3 with small inodes, and some network file systems, count whole
// seconds) of that moment, or later (a server's clock ahead of ours).
bool mayHideAChange(const FileIdentity& identity, const struct timespec& seenAt);

// Whether the file open at 'fd' holds exactly 'bytes', from its start.
bool holdsExactly(int fd, std::string_view bytes);

// Whether the file is still the one 'known' describes. 'now' is its identity
// now; 'open' opens it for reading, when its bytes must be compared: when
// only its time of change differs (a chmod, say, or a rewrite that set its
// modification time back), or when its identity could hide a change. Where
// the catalogue no longer holds the bytes, such a file counts as changed:
// the save then keeps what is in the file.
template <typename Open>
bool unchangedSince(const KnownFile& known, const FileIdentity& now, Open open) {
  if (!now.exists || !known.identity.exists) {
    return now == known.identity;
  }
  FileIdentity changedAsKnown = now;
  changedAsKnown.changed = known.identity.changed;
  if (changedAsKnown != known.identity) {
    return false;
  }
  if (now == known.identity && !mayHideAChange(now, known.seenAt)) {
    return true;
  }
  return known.bytes != nullptr &&
         holdsExactly(open(), std::string_view(known.bytes, static_cast<std::size_t>(now.size)));
}

// What the save does.
enum class SaveAction {
  // The file already holds what a save would write.
  nothing,
  // The catalogue is written: it holds everything the file holds, and what
  // it holds more (additions) or in another form is saved.
  write,
  // The file holds more than the catalogue (another program saved, or an
  // earlier save of this session put its additions after what it found), and
  // this session has nothing more: the file stands as it is.
  leaveAlone,
  // The same, with additions not yet in the file: they go after its records.
  merge,
};

// 'unchanged': the file is the one last read or written (unchangedSince).
// 'mirrored': the catalogue holds every record of that file, as it was read
// or written. 'additions': records added since then. 'savedForm': that file
// held exactly what writing the catalogue would write.
SaveAction decideSave(bool unchanged, bool mirrored, std::int32_t additions, bool savedForm);

// Writes the records of the database open at 'fd' to 'out', read again from
// its start, after a count line of their number and 'additions' more, one
// at a time: however large the file, only a record at a time is held.
// 'found' is set to the number of records. 'fileName' names the file in
// errors, which are those of loading it. On an error, 'out' has failed
// (Writer::fail), so that what it fills is not kept. An invalid 'fd' stands
// for a file that is gone: no records.
Status copyRecords(int fd, const std::string& fileName, std::int32_t additions, Writer& out,
                   std::int32_t& found);

#endif
