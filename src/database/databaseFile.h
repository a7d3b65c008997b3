// database.txt: loaded at start and saved at the end so that it is always
// found whole, old or new, and what another program saved there meanwhile is
// kept.
#ifndef QUIMBREL_DATABASE_FILE_H
#define QUIMBREL_DATABASE_FILE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fileDescriptor.h"
#include "base/status.h"
#include "database/saveTarget.h"
#include "database/sharedFolder.h"
#include "terminal/safeDisplay.h"

class activityType;
class Writer;

// What a load found: a file with content, an empty one, and whether a UTF-8
// byte-order mark at its start was dropped.
struct DatabaseLoad {
  bool found = false;
  bool empty = false;
  bool byteOrderMark = false;
};

// What a successful save did. merged: this session's additions went after
// the 'alreadyThere' activities another program had saved; notRewritten:
// the file, which holds every activity, could not be rewritten in the saved
// form, for the reason in 'note'.
struct SaveOutcome {
  enum class Kind { saved, merged, notRewritten };
  Kind kind = Kind::saved;
  std::int32_t alreadyThere = 0;
  std::string note;
  // Saved without the folder's lock (SaveTarget::locked).
  bool unlocked = false;
};

// What the session knows of database.txt as it last read or wrote it: the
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

  std::int32_t numNotInFile(std::int32_t numRecords) const { return numRecords - numInFile; }
  // Not yet known to be on the disk.
  std::int32_t numUnsaved(std::int32_t numRecords) const { return numRecords - numDurable; }
  // Whether a failed save would lose nothing.
  bool nothingToLose(std::int32_t numRecords) const { return numUnsaved(numRecords) == 0 && identity.exists; }
};

// Copies of database.txt that saves cut short left in its folder.
struct LeftoversFound {
  std::string folder;
  std::vector<Leftover> kept;
};

// What the session knows of database.txt, and the loading and saving of it.
class DatabaseFile {
 public:
  DatabaseFile();
  DatabaseFile(const DatabaseFile&) = delete;
  DatabaseFile& operator=(const DatabaseFile&) = delete;
  DatabaseFile(DatabaseFile&&) = delete;
  DatabaseFile& operator=(DatabaseFile&&) = delete;
  ~DatabaseFile();

  // Opens the database at 'path' and reads its count line. When it holds
  // records (found.found), loadRecord() reads the count() of them, and
  // endLoad() ends the load. No file, or an empty one, is no error.
  Status startLoad(const std::string& path, DatabaseLoad& found);
  // The same for database text in memory, read 'block' bytes at a time.
  Status startLoad(std::string_view bytes, const std::string& fileName, DatabaseLoad& found,
                   std::size_t block = SIZE_MAX);

  std::int32_t count() const { return count_; }
  // Whether the file is large enough for 'count' records at all.
  bool mayHold(std::int32_t count) const;
  Status loadRecord(activityType& record);
  Status endLoad(std::int32_t count);

  // Removes the needless copies of the loaded database that saves cut short
  // left beside it, and describes the others.
  void findLeftovers(LeftoversFound& found) const;

  // Saves the 'count' records to database.txt, after what another program
  // saved there meanwhile; on an error nothing is overwritten. Waits for
  // another program's save through 'wait', which may give up
  // (Code::interrupted, cancelled).
  Status save(const activityType* records, std::int32_t count, SaveOutcome& outcome, LockWait& wait);

  // Writes the records not yet known to be on the disk as database lines;
  // for a terminal of the character set 'set', made visible, telling whether
  // any line shows otherwise than as stored.
  bool writeUnsaved(const activityType* records, std::int32_t count, Writer& file,
                    const std::optional<CharacterSet>& set) const;

  const KnownFile& known() const { return known_; }

 private:
  struct Load;

  Status startLoad(FileDescriptor owned, int fd, DatabaseLoad& found);
  // Reads the count line of the file 'load' reads, and keeps the load.
  Status readCountLine(std::unique_ptr<Load> load, const std::string& fileName, DatabaseLoad& found);
  bool unchangedSince(const FileIdentity& now, const activityType* records, const std::string& path) const;
  void notePlaced(const SaveTarget& target, bool whole, std::int32_t count, bool synced);
  // Reads another program's catalogue open at 'fd', handing its count to
  // 'counted', which may refuse it, then writing its records to 'out', if
  // given.
  static Status readCopy(int fd, const std::function<Status(std::int32_t count)>& counted, Writer* out);
  // Writes the new file: the catalogue, or, unless 'whole', the file's
  // records and then the catalogue's ones it lacks.
  Status write(const activityType* records, std::int32_t count, SaveTarget& target, bool whole,
               SaveOutcome& outcome) const;

  std::unique_ptr<Load> load_;
  // The path given to startLoad(), after links.
  std::string resolved_;
  std::int32_t count_ = 0;
  KnownFile known_;
};

// Writes the 'count' records as database text.
void writeDatabase(const activityType* records, std::int32_t count, Writer& file);

#endif
