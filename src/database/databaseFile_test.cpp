// The database file's load: what it says it found, and what it then knows of
// the file.
#include "database/databaseFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "activityType.h"
#include "base/fileDescriptor.h"
#include "base/writer.h"
#include "testFolder.h"

namespace {

// Works in the test's folder, where the database file is looked for.
class DatabaseFilePolicy : public TestFolder {
 protected:
  // The test names the file by the bare "database.txt", so the working directory has to be the
  // test's folder; the base class goes first because folder_ is used right after it.
  void SetUp() override {
    TestFolder::SetUp();
    ASSERT_EQ(::chdir(folder_.c_str()), 0);
  }
  // Steps out of the folder before the base class has its turn, so that the process does not keep
  // a working directory inside a finished test's folder.
  void TearDown() override {
    ASSERT_EQ(::chdir("/"), 0);
    TestFolder::TearDown();
  }
};

TEST_F(DatabaseFilePolicy, LoadSaysWhatItFound) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
    bool found;
    bool empty;
    std::int32_t count;  // -1: no count read
    bool ok;
  };
  const std::vector<Case> cases = {
      {"no file", nullptr, false, false, -1, true},
      {"an empty file", "", false, true, -1, true},
      {"two records", "2\nA|B|s|C|1|2\nD|E|u|F|3|4\n", true, false, 2, true},
      {"a broken record", "2\nA|B|s|C|1|2\nD|E\n", true, false, 2, false},
      {"a broken count", "two\n", true, false, -1, false},
  };
  // The cases share one folder, so each starts by removing the file of the one before; "no file"
  // thus holds wherever it stands in the list.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink("database.txt");
    if (c.content != nullptr) {
      writeFile(path("database.txt"), c.content, 0644);
    }
    DatabaseFile database;
    DatabaseLoad found;
    Status status = database.startLoad("database.txt", found);
    std::int32_t count = -1;
    // Asks for count() only after a load that found records; otherwise the vector stays empty and
    // count keeps its -1.
    std::vector<activityType> records(found.found && status.isOk() ? database.count() : 0);
    if (found.found && status.isOk()) {
      count = database.count();
      for (activityType& record : records) {
        // Stops at the first bad record, so endLoad() is reached only once each record has been
        // read. In "a broken record" the count line was fine, hence count is 2 although the load
        // fails.
        if (status = database.loadRecord(record); !status.isOk()) {
          break;
        }
      }
      if (status.isOk()) {
        status = database.endLoad(count);
      }
    }
    EXPECT_EQ(status.isOk(), c.ok);
    EXPECT_EQ(found.found, c.found);
    EXPECT_EQ(found.empty, c.empty);
    EXPECT_EQ(count, c.count);
    if (c.ok) {
      // An empty file exists too, although the load reports it as not found.
      EXPECT_EQ(database.known().identity.exists, c.content != nullptr);
      // What was just loaded is on the disk already: with two records, numDurable must be 2 for 2
      // - 2 to give 0. The -1 of a load without a count is taken as no records.
      EXPECT_EQ(database.known().numUnsaved(std::max(c.count, 0)), 0);
    }
  }
}

// The comparison holds the file to every piece, and to its end.
TEST(SaveDecisionUnchanged, HoldsExactlyTheWholeFile) {
  // mkdtemp() writes the folder's real name over the X's in place, so the string cannot be const
  // and the path is built only afterwards.
  std::string folder = "/tmp/quimbrel-decision.XXXXXX";
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::string path = folder + "/database.txt";
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> pieces;
    bool same;
  };
  const std::vector<Case> cases = {
      {"empty, no pieces", "", {}, true},
      {"empty, a piece", "", {"1\n"}, false},
      {"the pieces", "1\nA|B|s|C|1|2\n", {"1\n", "A|B|s|C|1|2\n"}, true},
      {"a prefix", "1\nA|B|s|C|1|2\n", {"1\n", "A|B|s|C|1|"}, false},
      {"more than the file", "1\nA|B|s|C|1|2\n", {"1\n", "A|B|s|C|1|2\n", "x"}, false},
      {"one byte other", "1\nA|B|s|C|1|2\n", {"1\n", "A|B|u|C|1|2\n"}, false},
      {"larger than a block",
       std::string(200000, 'x'),
       {std::string(100000, 'x'), std::string(100000, 'x')},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The inner block closes the file before it is opened again for reading, and O_TRUNC drops
      // what the previous case wrote.
      const FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
      ASSERT_TRUE(file.valid());
      ASSERT_EQ(::write(file.get(), c.file.data(), c.file.size()), static_cast<ssize_t>(c.file.size()));
    }
    const FileDescriptor opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::size_t next = 0;
    // The callback hands out one piece per call, then an empty view to mark the end; an empty
    // piece in a case would therefore end the comparison early.
    EXPECT_EQ(holdsExactly(opened.get(),
                           [&]() -> std::string_view {
                             return next < c.pieces.size() ? std::string_view(c.pieces[next++])
                                                           : std::string_view();
                           }),
              c.same);
  }
  // With no pieces an empty file compares equal, but a descriptor that cannot be read must not.
  EXPECT_FALSE(holdsExactly(-1, [] { return std::string_view(); }));
  ::unlink(path.c_str());
  ::rmdir(folder.c_str());
}

}  // namespace
