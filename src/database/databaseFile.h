// database.txt as the catalogue's file: loading it, and saving the catalogue
// into it.
#ifndef QUIMBREL_DATABASE_FILE_H
#define QUIMBREL_DATABASE_FILE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "database/contentAhead.h"
#include "database/leftovers.h"
#include "database/recordStore.h"
#include "database/saveCalls.h"
#include "database/saveDecision.h"

class LockWait;
class Reader;
class SaveTarget;
class Writer;

// The most of a file read into the block its records view: a larger file's
// lines beyond it are copied.
constexpr std::size_t FILE_BLOCK_MAX = std::size_t{1} << 30;

// What a load found, filled in as it goes, so that it holds what was found
// even when the load fails midway.
struct DatabaseLoad {
  // The file exists and holds something: its records are loaded.
  bool found = false;
  // The file exists, but is empty: a new catalogue is started, as when there
  // is none, and saved over it.
  bool empty = false;
  // The number of records the count line gives, once it is read.
  std::optional<std::int32_t> count;
  // The file started with a UTF-8 byte-order mark, which was passed over.
  bool byteOrderMark = false;
};

// The copies that saves cut short left beside the database (leftovers.h).
struct LeftoversFound {
  // The folder they lie in, as the links lead to it; "." for the current one.
  std::string folder;
  // Those kept, which may hold what the database lacks.
  std::vector<Leftover> kept;
};

// The catalogue's file: what the catalogue knows of it, and the save written
// ahead into it. Writes nothing to the user: what it finds and does is
// returned. Does not own the records, which must outlive it.
class DatabaseFile {
 public:
  // 'calls' are the system calls the save makes its file last with.
  explicit DatabaseFile(RecordStore& records, SaveCalls& calls = SaveCalls::system())
      : records_(records), calls_(calls) {}
  DatabaseFile(const DatabaseFile&) = delete;
  DatabaseFile& operator=(const DatabaseFile&) = delete;
  DatabaseFile(DatabaseFile&&) = delete;
  DatabaseFile& operator=(DatabaseFile&&) = delete;
  ~DatabaseFile() = default;

  // Reads the database at 'path' into the records, which must be none,
  // reading at most 'blockMax' bytes of it into the block the records view;
  // the lines beyond are copied. Nothing is read when there is no such file,
  // or an empty one. Errors name the file DATABASE_NAME. On an error the
  // records may hold some of the file's.
  Status load(const std::string& path, std::size_t blockMax, DatabaseLoad& found);

  // Looks beside the database at 'path' (after links) for what saves cut
  // short left, while no save is under way there (else it finds nothing):
  // removes those proven needless, and describes the others in 'found'.
  void findLeftovers(const std::string& path, LeftoversFound& found) const;

  // Reads database text from 'file' into the records, which must be none.
  // 'fileName' names the file in errors. On an error the records may hold
  // some of the file's.
  Status read(Reader& file, const std::string& fileName, DatabaseLoad& found);

  // Replaces DATABASE_NAME with the records, so that it is found whole, old
  // or new, whatever happens meanwhile, and one save at a time among the
  // sessions in the folder; 'wait' waits for another session's lock, and
  // may give the save up (Code::interrupted or cancelled). Writes nothing
  // when the file still holds exactly what would be written. When another
  // program has changed the file since it was loaded (or since this session
  // last saved), keeps what is there: adds the records the file lacks after
  // the ones now in it, or leaves the file alone when there are none. A
  // rewrite into the saved form that fails when the file lacks nothing is no
  // error (Kind::notRewritten). On an error nothing is overwritten.
  Status save(SaveOutcome& outcome, LockWait& wait);

  // Writes the records not yet known to be on the disk (numUnsaved) as
  // database lines, without the count line.
  void writeUnsaved(Writer& file) const;
  // Calls 'take' with those lines, in pieces of whole lines (forEachPiece).
  template <typename Take>
  void forEachUnsavedPiece(Take take) const {
    forEachPiece(records_, static_cast<std::size_t>(known_.numDurable), take);
  }

  const KnownFile& known() const { return known_; }

 private:
  Status readRecords(Reader& file, const std::string& fileName, DatabaseLoad& found);
  // Starts writing the records ahead of the save of 'path', from a snapshot
  // of their lines that the thread holds.
  void startWritingAhead(const std::string& path);
  // Carries the decision of a save out, on 'target', once opened.
  Status saveInto(SaveTarget& target, LockWait& wait, SaveOutcome& outcome);
  // Puts the records the file lacks after those now in it.
  Status merge(SaveTarget& target, SaveOutcome& outcome);
  // After a save that ended in 'saved': takes the file it put in place, if
  // it did, for the one known.
  void notePlaced(const SaveTarget& target, const SaveDecision& decision, const Status& saved);

  RecordStore& records_;
  SaveCalls& calls_;
  KnownFile known_;
  // What the save will write, written ahead while the user browses.
  ContentAhead ahead_{calls_};
  // How many records the content written ahead holds: it is put in place
  // only while the catalogue still holds as many.
  std::int32_t aheadCount_ = -1;
};

#endif
