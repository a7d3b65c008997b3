// End-to-end test of what a crash in the middle of a save leaves: a temporary
// name holding a copy of the database, which the next save removes.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "process.h"

namespace {

// The next save, under the folder's lock, removes every regular file of the
// user's named as the save names its temporary files (".quimbrel-" and six
// letters or digits), and nothing else: not other names, not other owners'
// files, not links, folders or pipes. A session with nothing to write takes
// no lock and does not look at the folder: it leaves them all.
TEST(QuimbrelLeftoverTemporaries, NextSaveRemovesOnlyItsOwn) {
  const std::string saved = "1\nKayak|Bay|u|Paddle|2012|8\n";
  for (const bool writes : {true, false}) {
    SCOPED_TRACE(writes ? "a save that writes" : "a save that writes nothing");
    const TempFolder folder;
    const TempFolder elsewhere;
    folder.write("database.txt", writes ? "1\nKayak|Bay|u|Paddle|2012|08\n" : saved);
    const std::vector<std::string> removed = {".quimbrel-Ab3xY9", ".quimbrel-000000", ".quimbrel-zzzzzz"};
    for (const std::string& name : removed) {
      folder.write(name, saved);
    }
    std::vector<std::string> kept = {".quimbrel-Ab3xY",     ".quimbrel-Ab3xY90", ".quimbrel-Ab_xY9",
                                     ".quimbrel-Ab3xY9~",   "quimbrel-Ab3xY9",   ".Quimbrel-Ab3xY9",
                                     ".quimbrel-ab3xy9.txt"};
    for (const std::string& name : kept) {
      folder.write(name, saved);
    }
    elsewhere.write("linked", saved);
    ASSERT_EQ(::symlink(elsewhere.file("linked").c_str(), folder.file(".quimbrel-Link01").c_str()), 0);
    ASSERT_EQ(::mkdir(folder.file(".quimbrel-Fold01").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(folder.file(".quimbrel-Pipe01").c_str(), 0600), 0);
    kept.insert(kept.end(), {".quimbrel-Link01", ".quimbrel-Fold01", ".quimbrel-Pipe01"});
    if (::geteuid() == 0) {
      folder.write(".quimbrel-Other1", saved);
      ASSERT_EQ(::chown(folder.file(".quimbrel-Other1").c_str(), 1234, 1234), 0);
      kept.emplace_back(".quimbrel-Other1");
    }

    const RunResult result = runProgram(folder.path(), "q\n");

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(folder.read("database.txt"), saved);
    kept.emplace_back("database.txt");
    if (!writes) {
      kept.insert(kept.end(), removed.begin(), removed.end());
    }
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(files(folder), kept);
    EXPECT_EQ(elsewhere.read("linked"), saved);
  }
}

}  // namespace
