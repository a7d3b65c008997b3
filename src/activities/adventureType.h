// The catalogue of activities.
#ifndef QUIMBREL_ADVENTURE_TYPE_H
#define QUIMBREL_ADVENTURE_TYPE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "activities/activityType.h"
#include "base/status.h"
#include "database/bulkMemory.h"
#include "database/databaseFile.h"
#include "database/saveDecision.h"

class DatabaseReader;
class LockWait;
class Reader;
class Writer;
struct Console;
enum class Reply;

// A catalogue of at most a fixed number of activities, kept in the order in
// which they were loaded and added; none is ever removed or changed.
//
// The catalogue owns its records and the lines they view (activityType). Their
// storage grows as activities arrive, up to the capacity, so a large capacity
// costs nothing until it is used. Loading and saving are the database file's
// (DatabaseFile), to which the catalogue hands its records.
class adventureType : private RecordStore {
 public:
  enum class EntryResult { added, full, inputEnded, cancelled };

  // What a save did (saveActivities).
  using SaveOutcome = ::SaveOutcome;

  adventureType();
  adventureType(const adventureType&) = delete;
  adventureType& operator=(const adventureType&) = delete;
  adventureType(adventureType&&) = delete;
  adventureType& operator=(adventureType&&) = delete;
  ~adventureType() override = default;

  // Takes a line for the user that is no error, without the program's name.
  using Notice = std::function<void(const std::string&)>;

  // Reads database.txt from the current folder, saying so on the console:
  // the catalogue then holds its activities and its capacity is their
  // number. When there is no such file, or an empty one, asks the user for
  // the capacity of a new, empty catalogue instead; an empty file is first
  // told of through 'notice'. A cancel (Ctrl-C at a terminal) there asks
  // again, after a line through 'notice'. Precondition: the catalogue is new.
  Status loadActivities(Console& console, const Notice& notice);

  // The same for the database at 'path', reading at most 'blockMax' bytes of
  // it into the block its records view; the lines beyond are copied.
  Status loadActivities(Console& console, const std::string& path, std::size_t blockMax,
                        const Notice& notice);

  // Whether database.txt, as loaded or last saved, is written exactly as a
  // save writes it.
  bool fileInSavedForm() const { return database_.known().inSavedForm; }

  // Reads database text from 'file', announcing on 'out' how many entries it
  // loads, as loadActivities does. 'fileName' names the file in errors.
  // Precondition: the catalogue is new. On an error the catalogue may hold
  // some of the activities.
  Status loadFile(Reader& file, Writer& out, const std::string& fileName);

  // Replaces database.txt with the catalogue, so that it is found whole, old
  // or new, whatever happens meanwhile; keeps what another program saved
  // there during the session, and adds this session's activities after it.
  // What it did is in 'outcome'; on an error nothing is overwritten. While
  // another program saves in the folder, waits through 'wait', which may give
  // the save up (Code::interrupted, cancelled). The details are
  // DatabaseFile::save's.
  Status saveActivities(SaveOutcome& outcome, LockWait& wait) { return database_.save(outcome, wait); }

  // Writes the catalogue as database text.
  void saveFile(Writer& file) const { writeDatabase(*this, file); }

  // Writes the activities not yet known to be on the disk (numUnsaved) as
  // database lines, without the count line.
  void saveUnsaved(Writer& file) const { database_.writeUnsaved(file); }
  // Writes them so for a terminal of the character set 'set': made visible
  // (appendVisible), their line ends kept. Returns whether any shows
  // otherwise than as stored.
  bool showUnsaved(Writer& file, CharacterSet set) const;

  // How many activities are not yet known to be on the disk: added and not
  // saved, or saved to a file whose folder could not be synced after.
  std::int32_t numUnsaved() const { return database_.known().numUnsaved(numEntries()); }
  // Whether those are all in database.txt, put there by a save whose sync
  // of the folder failed: the file holds them, unless a crash undoes it.
  bool unsavedInFile() const { return database_.known().numNotInFile(numEntries()) == 0; }

  // Whether a failed save would lose nothing: a file was loaded or saved, and
  // it holds everything, synced to the disk.
  bool nothingToLose() const { return database_.known().nothingToLose(numEntries()); }

  // Shows the menu until the user picks one of its letters and puts it in
  // 'choice'. The end of the input counts as "q". Returns Reply::cancelled,
  // with 'choice' 0, when a cancel gave the menu up.
  Reply doMenu(Console& console, char& choice) const;

  // Lists every activity, or those of the season 'code', their texts as
  // 'display' says.
  void displayAll(Writer& out, const Display& display = Display()) const;
  void displayAll(Writer& out, char code, const Display& display = Display()) const;

  // Asks for a new activity and adds it while there is room; a cancel gives
  // it up.
  [[nodiscard]] EntryResult newActivity(Console& console);

  // Sets the capacity of a new catalogue. Precondition: capacity >= 0.
  void setCapacity(std::int32_t capacity) { maxEntries_ = capacity; }

  std::int32_t maxEntries() const { return maxEntries_; }
  std::int32_t numEntries() const { return static_cast<std::int32_t>(activities_.size()); }
  const activityType& operator[](std::size_t slot) const { return activities_[slot]; }

 private:
  // The memory the records' lines lie in: those of the file the catalogue
  // was loaded from, and the others (typed, or loaded in another form) in an
  // arena. Shared with the save written ahead, which reads the lines on a
  // thread of its own.
  struct LineMemory {
    explicit LineMemory(std::pmr::memory_resource* upstream) : arena(upstream) {}
    std::pmr::monotonic_buffer_resource arena;
    BulkBlock fileBlock;
  };

  // The records, as the database file reads and writes them.
  std::int32_t numRecords() const override { return numEntries(); }
  std::shared_ptr<const void> lineMemory() const override { return lines_; }
  std::string_view recordLine(std::size_t slot) const override { return activities_[slot].line(); }
  bool lineAsInFile(std::size_t slot) const override { return activities_[slot].lineAsInFile(); }
  char* fileBlock(std::size_t size) override;
  void reserveRecords(std::size_t count) override { activities_.reserve(count); }
  Status loadRecord(DatabaseReader& file) override;
  Status copyRecord(DatabaseReader& file, Writer& out) const override;

  std::shared_ptr<LineMemory> lines_;
  std::pmr::vector<activityType> activities_;
  std::int32_t maxEntries_ = 0;
  DatabaseFile database_;
};

#endif
