// The catalogue of activities.
#ifndef QUIMBREL_ADVENTURE_TYPE_H
#define QUIMBREL_ADVENTURE_TYPE_H

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <vector>

#include "activities/activityType.h"
#include "base/status.h"
#include "database/atomicFile.h"
#include "database/bulkMemory.h"
#include "database/saveDecision.h"

class Reader;
class Writer;
struct Console;

// A catalogue of at most a fixed number of activities, kept in the order in
// which they were loaded and added; none is ever removed or changed.
//
// The catalogue owns its records and the lines they view (activityType). Their
// storage grows as activities arrive, up to the capacity, so a large capacity
// costs nothing until it is used.
class adventureType {
 public:
  enum class EntryResult { added, full, inputEnded };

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
    // For notRewritten: why, as one line.
    std::string note;
    // For written and merged: saved without the folder's lock, which a
    // folder that may not be read cannot give (SaveTarget::locked).
    bool unlocked = false;
  };

  adventureType();
  adventureType(const adventureType&) = delete;
  adventureType& operator=(const adventureType&) = delete;
  adventureType(adventureType&&) = delete;
  adventureType& operator=(adventureType&&) = delete;
  ~adventureType() = default;

  // Reads database.txt from the current folder: the catalogue then holds its
  // activities and its capacity is their number. When there is no such file,
  // asks the user for the capacity of a new, empty catalogue instead.
  // Precondition: the catalogue is new.
  Status loadActivities(Console& console);

  // The same for the database at 'path', reading at most 'blockMax' bytes of
  // it into the block its records view; the lines beyond are copied.
  Status loadActivities(Console& console, const std::string& path, std::size_t blockMax);

  // Whether the file loaded held exactly what a save would write.
  bool loadedInSavedForm() const { return loadedInSavedForm_; }

  // Reads database text from 'file', announcing on 'out' how many entries it
  // loads. 'fileName' names the file in errors. Precondition: the catalogue is
  // new. On an error the catalogue may hold some of the activities.
  Status loadFile(Reader& file, Writer& out, const std::string& fileName);

  // Replaces database.txt with the catalogue, so that it is found whole, old
  // or new, whatever happens meanwhile, and one save at a time among the
  // sessions in the folder. Writes nothing when the file still holds exactly
  // what would be written. When another program has changed the file since
  // it was loaded (or since this session last saved), keeps what is there:
  // adds this session's activities not yet saved after the ones now in the
  // file, or leaves the file alone when there are none. A rewrite into the
  // saved form that fails when nothing was added is no error
  // (Kind::notRewritten). On an error nothing is overwritten.
  Status saveActivities(SaveOutcome& outcome);

  // Writes the catalogue as database text.
  void saveFile(Writer& file) const;

  // Writes the activities added in this session (since loading) as database
  // lines, without the count line.
  void saveAdditions(Writer& file) const;

  // Writes the activities not yet known to be on the disk (numUnsaved) as
  // database lines, without the count line.
  void saveUnsaved(Writer& file) const;

  // How many activities are not yet known to be on the disk: added and not
  // saved, or saved to a file whose folder could not be synced after.
  std::int32_t numUnsaved() const { return numEntries() - numOnDisk_; }

  // Whether a failed save would lose nothing: a file was loaded or saved, and
  // it holds everything, synced to the disk.
  bool nothingToLose() const { return numUnsaved() == 0 && known_.identity.exists; }

  // How many activities were added in this session.
  std::int32_t numAdditions() const { return numEntries() - numLoaded_; }

  // Shows the menu until the user picks one of its letters and puts it in
  // 'choice'. The end of the input counts as "q".
  void doMenu(Console& console, char& choice) const;

  // Lists every activity, or those of the season 'code'.
  void displayAll(Writer& out) const;
  void displayAll(Writer& out, char code) const;

  // Asks for a new activity and adds it while there is room.
  [[nodiscard]] EntryResult newActivity(Console& console);

  // Sets the capacity of a new catalogue. Precondition: capacity >= 0.
  void setCapacity(std::int32_t capacity) { maxEntries_ = capacity; }

  std::int32_t maxEntries() const { return maxEntries_; }
  std::int32_t numEntries() const { return static_cast<std::int32_t>(activities_.size()); }
  const activityType& operator[](std::size_t slot) const { return activities_[slot]; }

 private:
  Status save(SaveTarget& target, SaveOutcome& outcome);

  // After a save: when its new file was put in place, takes that file for
  // the one known; 'mirrored' when the catalogue holds all it holds. 'saved'
  // is how the save ended.
  void notePlaced(const SaveTarget& target, bool mirrored, const Status& saved);

  // Whether the file open at 'file' holds exactly what a save would write.
  bool inSavedForm(int file, std::size_t size) const;

  // Writes the lines of the records from slot 'first' on.
  void writeLines(Writer& file, std::size_t first) const;

  // The lines the records view: those of the file the catalogue was loaded
  // from, and the others (typed, or loaded in another form) in an arena.
  // Both go with the catalogue, after the records.
  std::pmr::monotonic_buffer_resource textMemory_;
  BulkBlock fileBlock_;
  std::pmr::vector<activityType> activities_;
  std::int32_t maxEntries_ = 0;
  // How many activities are in the file: those loaded, and those a save put
  // in place since.
  std::int32_t numLoaded_ = 0;
  // The file as loaded or last put in place by a save (absent for a new
  // database), to tell whether another program has changed it by the time
  // the catalogue is saved.
  KnownFile known_;
  // A save put its file in place, but the sync of the folder failed.
  bool unsynced_ = false;
  // How many activities, from the first, are in a file that is on the disk:
  // those loaded, and those a save put in place whose folder was synced.
  std::int32_t numOnDisk_ = 0;
  // The catalogue holds every record of that file: false once a save has put
  // its additions after the records of another program's file.
  bool mirrored_ = true;
  // That file held exactly what writing the catalogue would write.
  bool loadedInSavedForm_ = false;
  // What the save will write, written ahead while the user browses: a
  // catalogue loaded from a file is full, so it can no longer change. Last,
  // so that its thread is done before the records it reads go.
  ContentAhead ahead_;
};

#endif
