// What the catalogue knows of database.txt, and what a save does with it.
#ifndef QUIMBREL_SAVE_DECISION_H
#define QUIMBREL_SAVE_DECISION_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "database/fileIdentity.h"

// What a successful save did with database.txt.
struct SaveOutcome {
  // merged: this session's additions were put after another program's
  // activities; leftToOthers: another program changed the file and this
  // session added nothing; notRewritten: the file, which holds every
  // activity, could not be rewritten in the saved form.
  enum class Kind { written, alreadySaved, leftToOthers, merged, notRewritten };
  Kind kind = Kind::written;
  // For merged: how many activities the changed file held.
  std::int32_t alreadyThere = 0;
  // For notRewritten: why, as one line.
  std::string note;
  // Saved without the folder's lock (SaveTarget::locked).
  bool unlocked = false;
};

// write: the catalogue whole; merge: the file's records, then the
// catalogue's ones it lacks; nothing and leaveAlone keep the file as it is.
enum class SaveAction { nothing, write, leaveAlone, merge };

struct SaveDecision {
  SaveAction action = SaveAction::nothing;
  SaveOutcome::Kind outcome = SaveOutcome::Kind::alreadySaved;
  // An earlier save could not sync its folder, which is done now.
  bool syncFolder = false;
};

// What the catalogue knows of database.txt as it last read or wrote it: the
// file holds the catalogue's first numInFile records, after another
// program's ones once holdsWholeFile is false.
struct KnownFile {
  // exists is false for a new database.
  FileIdentity identity;
  // The content as loaded, when it was not in the saved form; else empty.
  std::string loadedBytes;
  std::int32_t numInFile = 0;
  // Those of them in a file whose folder is synced.
  std::int32_t numDurable = 0;
  bool folderUnsynced = false;
  bool holdsWholeFile = true;
  bool inSavedForm = false;

  void noteLoaded(const FileIdentity& identity, std::string bytes, std::int32_t count, bool inSavedForm);

  std::int32_t numNotInFile(std::int32_t numRecords) const { return numRecords - numInFile; }
  // Not yet known to be on the disk.
  std::int32_t numUnsaved(std::int32_t numRecords) const { return numRecords - numDurable; }
  // Whether a save writes nothing, whatever the file holds now: the save
  // need not look at it, nor lock its folder.
  bool nothingToWrite(std::int32_t numRecords) const {
    return numNotInFile(numRecords) <= 0 && inSavedForm && !folderUnsynced && identity.exists;
  }
  // Whether a failed save would lose nothing.
  bool nothingToLose(std::int32_t numRecords) const { return numUnsaved(numRecords) == 0 && identity.exists; }

  // After a save put its file in place; 'now' is its identity, if it could
  // be had.
  void notePlaced(const SaveDecision& decision, std::int32_t numRecords, bool synced,
                  const std::optional<FileIdentity>& now);
  void noteSynced() {
    folderUnsynced = false;
    numDurable = numInFile;
  }
};

// Hands out a content piece by piece, ended by an empty one.
using Pieces = std::function<std::string_view()>;

// Whether the file open at 'fd' holds exactly what 'next' hands out, from its
// start to its end.
bool holdsExactly(int fd, const Pieces& next);

// Whether the file, whose identity is 'now', is still the one 'known'
// describes; 'sameBytes' compares its bytes with what it held.
template <typename SameBytes>
bool unchangedSince(const KnownFile& known, const FileIdentity& now, SameBytes sameBytes) {
  if (!now.exists || !known.identity.exists) {
    return now == known.identity;
  }
  // The bytes are compared whatever the times say: a change through a
  // memory map, or one that set them back, does not show in them. A chmod
  // moves the time of change alone.
  FileIdentity changedAsKnown = now;
  changedAsKnown.changed = known.identity.changed;
  if (changedAsKnown != known.identity) {
    return false;
  }
  // A file the catalogue does not hold whole is merged into either way.
  if (!known.holdsWholeFile) {
    return now == known.identity;
  }
  return sameBytes();
}

// What a save of a catalogue of 'numRecords' does with the file 'known'
// describes, 'unchanged' since.
SaveDecision decideSave(const KnownFile& known, std::int32_t numRecords, bool unchanged);

#endif
