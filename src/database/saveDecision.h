// What the catalogue knows of database.txt, and what a save does with it:
// leave it, write the catalogue, or put the records the file lacks after what
// another program saved meanwhile. Pure, but for holdsExactly, which reads the
// file.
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
  enum class Kind {
    // The catalogue was written.
    written,
    // The file already held exactly what a save would write; untouched.
    alreadySaved,
    // Another program changed the file during the session, and this one
    // added nothing: its file stands as it is.
    leftToOthers,
    // Another program changed the file during the session: this session's
    // additions were saved after the activities found in it.
    merged,
    // The catalogue, which added nothing to the file, could not be written
    // in the saved form; the file stands as it is, and nothing is lost.
    notRewritten,
  };
  Kind kind = Kind::written;
  // For merged: how many activities the changed file held.
  std::int32_t alreadyThere = 0;
  // For notRewritten: why the file could not be rewritten, as one line.
  std::string note;
  // For written and merged: saved without the folder's lock, which a
  // folder that may not be read cannot give (SaveTarget::locked).
  bool unlocked = false;
};

// What the save does with the file.
enum class SaveAction {
  // The file already holds what a save would write.
  nothing,
  // The catalogue is written whole: it holds everything the file holds, and
  // what it holds more (additions) or in another form is saved.
  write,
  // The file is not one the catalogue holds whole (another program changed
  // it, or an earlier save of this session put the catalogue's records after
  // what it found), and the catalogue has no record the file lacks: the file
  // stands as it is.
  leaveAlone,
  // The same, with records the file lacks: the file's records are copied,
  // and those put after them.
  merge,
};

struct SaveDecision {
  SaveAction action = SaveAction::nothing;
  // What the save reports when it succeeds; for a merge, its count of the
  // file's records is added.
  SaveOutcome::Kind outcome = SaveOutcome::Kind::alreadySaved;
  // For nothing and leaveAlone: an earlier save put its file in place but
  // could not sync its folder, which is done now.
  bool syncFolder = false;
};

// What the catalogue knows of database.txt as it last read or wrote it. The
// file holds the catalogue's first numInFile records (after another program's
// ones, once holdsWholeFile is false); the catalogue's later ones were added
// since.
struct KnownFile {
  // The file's identity; absent (exists false) for a new database.
  FileIdentity identity;
  // The file's whole content as loaded, where it was not in the saved form
  // (which the catalogue's records give again); else empty.
  std::string loadedBytes;
  // How many of the catalogue's records, from the first, the file holds:
  // those loaded, and those a save put in place since.
  std::int32_t numInFile = 0;
  // How many of them are durable, in a file whose folder was synced after it
  // was put in place (or that was loaded).
  std::int32_t numDurable = 0;
  // A save put its file in place, but the sync of the folder failed.
  bool folderUnsynced = false;
  // The catalogue holds every record of the file: false once a save has put
  // the catalogue's records after those of another program's file.
  bool holdsWholeFile = true;
  // The file is written exactly as a save writes it: loaded so, or written
  // by a save of this session.
  bool inSavedForm = false;

  // After a load of the file whose identity is 'identity', and which held
  // 'count' records; 'bytes' as loadedBytes above.
  void noteLoaded(const FileIdentity& identity, std::string bytes, std::int32_t count, bool inSavedForm);

  // How many records of a catalogue of 'numRecords' the file lacks.
  std::int32_t numNotInFile(std::int32_t numRecords) const { return numRecords - numInFile; }
  // How many are not yet known to be on the disk: not in the file, or in a
  // file whose folder could not be synced.
  std::int32_t numUnsaved(std::int32_t numRecords) const { return numRecords - numDurable; }
  // Whether a save of a catalogue of 'numRecords' writes nothing whatever the
  // file holds now: the catalogue adds nothing to it, it was loaded (or last
  // written) in the saved form, and its folder is synced. An unchanged file
  // is left as it is, and a changed one is another program's to keep, so the
  // save need not look at it, nor lock its folder.
  bool nothingToWrite(std::int32_t numRecords) const {
    return numNotInFile(numRecords) <= 0 && inSavedForm && !folderUnsynced && identity.exists;
  }
  // Whether a failed save would lose nothing: there is a file, and it holds
  // every record, synced to the disk.
  bool nothingToLose(std::int32_t numRecords) const { return numUnsaved(numRecords) == 0 && identity.exists; }

  // After a save put its file in place, holding the catalogue's 'numRecords'
  // records (after another program's ones, unless 'decision' wrote the
  // catalogue whole). 'synced': the folder was synced after. 'now' is the
  // file's identity taken after the save, if it could be.
  void notePlaced(const SaveDecision& decision, std::int32_t numRecords, bool synced,
                  const std::optional<FileIdentity>& now);
  // After the folder of the file put in place was synced at last.
  void noteSynced() {
    folderUnsynced = false;
    numDurable = numInFile;
  }
};

// Hands out a content piece by piece; an empty piece ends it.
using Pieces = std::function<std::string_view()>;

// Whether the file open at 'fd' holds exactly what 'next' hands out, from its
// start to its end. False for an invalid 'fd'.
bool holdsExactly(int fd, const Pieces& next);

// Whether the file is still the one 'known' describes. 'now' is its identity
// now. Its bytes are compared whenever its identity (but for its time of
// change, which a chmod moves) is the one known: times alone cannot tell a
// change made through a memory map, or one that set the times back.
// 'sameBytes' compares them with what the file held. A file the catalogue
// does not hold whole counts as unchanged while its identity is the same:
// the save keeps what is in it either way.
template <typename SameBytes>
bool unchangedSince(const KnownFile& known, const FileIdentity& now, SameBytes sameBytes) {
  if (!now.exists || !known.identity.exists) {
    return now == known.identity;
  }
  FileIdentity changedAsKnown = now;
  changedAsKnown.changed = known.identity.changed;
  if (changedAsKnown != known.identity) {
    return false;
  }
  if (!known.holdsWholeFile) {
    return now == known.identity;
  }
  return sameBytes();
}

// What a save of a catalogue of 'numRecords' does with the file that 'known'
// describes, and which is 'unchanged' since
// (unchangedSince).
SaveDecision decideSave(const KnownFile& known, std::int32_t numRecords, bool unchanged);

#endif
