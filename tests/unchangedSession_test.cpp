// End-to-end tests of a session that changed nothing: a file in the saved
// form is left alone, one in a tolerated form is rewritten.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/fileDescriptor.h"
#include "dialogue.h"
#include "fixtures.h"
#include "gtest/gtest.h"
#include "process.h"
#include "terminal.h"
#include "traced.h"

namespace {

// A session that changed nothing leaves a file in the saved form alone (the
// same inode and time), and rewrites one in a tolerated form. A number is
// read as a sign and digits: "-0" is the year 0, listed and saved as such.
TEST(QuimbrelUnchangedSession, WritesNothingWhenTheFileIsAlreadySaved) {
  struct Case {
    const char* name;
    std::string before;
    bool rewritten;
    std::string saved = "1\n" + recordLine("Kayak");
    std::string listed = "Latest date: 8/2012\n";
    std::string err{};
  };
  const std::string saved = "2\n" + recordLine("Kayak") + recordLine("Walk");
  for (const Case& test : {Case{"saved form", saved, false, saved},
                           Case{"blank before the year", "1\nKayak|Bay|u|Paddle| 2012|8\n", true},
                           Case{"leading zero in the month", "1\nKayak|Bay|u|Paddle|2012|08\n", true},
                           Case{"count with a sign", "+1\nKayak|Bay|u|Paddle|2012|8\n", true},
                           Case{"no line end at the end", "1\nKayak|Bay|u|Paddle|2012|8", true},
                           Case{"an empty line at the end", "1\nKayak|Bay|u|Paddle|2012|8\n\n", true},
                           Case{"year -0", "1\nKayak|Bay|u|Paddle|-0|8\n", true,
                                "1\nKayak|Bay|u|Paddle|0|8\n", "Latest date: 8/0\n"},
                           Case{"a UTF-8 byte-order mark",
                                "\xef\xbb\xbf"
                                "1\n" +
                                    recordLine("Kayak"),
                                true, "1\n" + recordLine("Kayak"), "Latest date: 8/2012\n",
                                "quimbrel: database.txt: the UTF-8 byte-order mark at its start was dropped; "
                                "the next save writes the file without it\n"}}) {
    SCOPED_TRACE(test.name);
    const TempFolder folder;
    folder.write("database.txt", test.before);
    const Stamp before = stampOf(folder.file("database.txt"));
    const RunResult result = runProgram(folder.path(), "a\nq\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, test.err);
    EXPECT_NE(result.out.find(test.listed), std::string::npos) << result.out;
    const Stamp after = stampOf(folder.file("database.txt"));
    EXPECT_EQ(!(after == before), test.rewritten);
    EXPECT_EQ(folder.read("database.txt"), test.saved);
    EXPECT_EQ(files(folder), ONLY_DATABASE);
  }
}

// The calls of a session's save that only look at the folder and the file:
// the folder's lock, its listing, and the opens of database.txt.
std::vector<std::string> looksAtSave(const TempFolder& folder, const std::string& input) {
  RunOptions options;
  options.environment.emplace_back("QUIMBREL_TRACE_LOOKS=1");
  const Traced traced = runTraced(folder, input, "", options);
  EXPECT_EQ(traced.result.status, 0);
  EXPECT_EQ(traced.result.err, "");
  std::vector<std::string> looks;
  for (const std::string& call : traced.calls) {
    if (call.rfind("flock", 0) == 0 || call.rfind("fdopendir", 0) == 0 ||
        (call.rfind("open read", 0) == 0 && call.find("database.txt") != std::string::npos)) {
      looks.push_back(call);
    }
  }
  return looks;
}

// A session that adds nothing to a file in the saved form opens the file
// once, to load it, looks at the folder at start only, and at quit neither
// locks nor lists the folder nor reads the file again, even when the file's
// times alone could not tell a change. A file in a tolerated form is saved as
// before, under the lock, its bytes compared again first, whatever its times.
TEST(QuimbrelUnchangedSession, LooksAtNothingAtQuitWhenThereIsNothingToWrite) {
  const std::string open = "open read database.txt = ok";
  // The load, then the look at start for copies a save cut short left.
  const std::vector<std::string> saved{open, "flock F = ok", "fdopendir F = ok"};
  // The old file's attributes are read to keep them; once the new file is in
  // place, the folder is looked at again for copies it made needless.
  std::vector<std::string> comparedSave = saved;
  comparedSave.insert(comparedSave.end(), {"flock F = ok", "fdopendir F = ok", open,
                                           "open read F/database.txt = ok", "fdopendir F = ok"});
  const std::string tolerated = "1\nKayak|Bay|u|Paddle| 2012|8\n";
  struct Case {
    const char* name;
    std::string before;
    std::string input;
    std::vector<std::string> looks;
  };
  for (const Case& test : {
           Case{"saved form, browsed", "1\n" + recordLine("Kayak"), "a\nq\n", saved},
           Case{"saved form, quit at once", "1\n" + recordLine("Kayak"), "q\n", saved},
           Case{"tolerated form", tolerated, "q\n", comparedSave},
       }) {
    SCOPED_TRACE(test.name);
    const TempFolder folder;
    folder.write("database.txt", test.before);
    const std::vector<std::string>& expected = test.looks;
    const std::vector<std::string> looks = looksAtSave(folder, test.input);
    EXPECT_EQ(looks, expected);
    EXPECT_EQ(files(folder), ONLY_DATABASE);
  }
}

// The mode of database.txt is changed during a session, from the mode as
// loaded: the new file takes the mode as it
// is at the save. A read-only file in a writable folder is replaced all the
// same.
TEST(QuimbrelUnchangedSession, RewriteTakesTheModeOfTheFileAtTheSave) {
  for (const mode_t mode : {0600, 0444, 0640}) {
    SCOPED_TRACE(std::to_string(mode));
    const TempFolder folder;
    folder.write("database.txt", "1\nKayak|Bay|u|Paddle| 2012|8\n");
    ASSERT_EQ(::chmod(folder.file("database.txt").c_str(), 0644), 0);
    TerminalSession terminal(folder.path());
    ASSERT_TRUE(terminal.waitFor(MENU_END));
    ASSERT_EQ(::chmod(folder.file("database.txt").c_str(), mode), 0);
    terminal.type("q\r");
    EXPECT_EQ(terminal.wait(), 0);
    EXPECT_EQ(folder.read("database.txt"), "1\n" + recordLine("Kayak"));
    struct stat status {};
    ASSERT_EQ(::stat(folder.file("database.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode);
    EXPECT_EQ(files(folder), ONLY_DATABASE);
  }
}

// Another program changes database.txt through a memory map after the load.
// Its first write dated the file, long enough before the load for the times
// to look settled; the later one, to a page already written, moves no time
// and keeps the size. A session that rewrites the file (here one in a
// tolerated form) must see the change in the bytes, and keep it.
TEST(QuimbrelUnchangedSession, ChangeThroughAMapAfterTheLoadIsKept) {
  const TempFolder folder;
  const std::string before = "1\nKayak|Bay|u|Paddle|2012|08\n";
  folder.write("database.txt", before);
  const FileDescriptor file(::open(folder.file("database.txt").c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(file.valid());
  void* const mapped = ::mmap(nullptr, before.size(), PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
  ASSERT_NE(mapped, MAP_FAILED);
  char* const bytes = static_cast<char*>(mapped);
  bytes[2] = 'K';  // the same byte: the page is written, and the file dated
  struct stat status {};
  ASSERT_EQ(::fstat(file.get(), &status), 0);
  // Until the file's times lie well before the clock, as a settled file's do.
  const auto settled = [&status] {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec > status.st_ctim.tv_sec + 1;
  };
  while (!settled()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  TerminalSession terminal(folder.path());
  ASSERT_TRUE(terminal.waitFor(MENU_END));
  bytes[2] = 'C';
  struct stat changed {};
  ASSERT_EQ(::fstat(file.get(), &changed), 0);
  ASSERT_EQ(changed.st_mtim.tv_nsec, status.st_mtim.tv_nsec) << "the change dated the file: no test";
  terminal.type("q\r");
  EXPECT_EQ(terminal.wait(), 0);
  EXPECT_EQ(folder.read("database.txt"), "1\nCayak|Bay|u|Paddle|2012|08\n");
  ASSERT_EQ(::munmap(mapped, before.size()), 0);
}

}  // namespace
