// End-to-end tests of the program under short memory: it never aborts, and
// no activity added is lost.

#include <sys/resource.h>
#include <sys/types.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "dialogue.h"
#include "fixtures.h"
#include "gtest/gtest.h"
#include "process.h"
#include "terminal.h"

// Tested by the preprocessor, in the #ifdef of each test that AddressSanitizer
// keeps from running.
// NOLINTBEGIN(cppcoreguidelines-macro-usage)
#if defined(__SANITIZE_ADDRESS__)
#define QUIMBREL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUIMBREL_ADDRESS_SANITIZER 1
#endif
#endif
// NOLINTEND(cppcoreguidelines-macro-usage)

namespace {

// Loading needs some 90 MB of address space here; 32 MB lets the program start
// and announce the count, but not hold the records.
TEST(QuimbrelMemory, OutOfMemoryEndsWithOneLine) {
#ifdef QUIMBREL_ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space at start, so no limit on it can "
                  "leave the program room to run";
#endif
  const TempFolder folder;
  const std::string old = largeDatabase(300000, "\n");
  folder.write("database.txt", old);

  RunOptions options;
  options.addressSpaceLimit = 32L << 20;
  const RunResult result = runProgram(folder.path(), "q\n", options);

  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "quimbrel: out of memory\n");
  // The file is read into memory before its count is announced.
  EXPECT_EQ(result.out, "\nDatabase file found.\n") << "written before the message";
  EXPECT_TRUE(sameText(folder.read("database.txt"), old));
  EXPECT_EQ(files(folder), std::vector<std::string>{"database.txt"});
}

// The address space the process 'pid' has mapped now, in bytes.
long mappedBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) {
      return std::stol(line.substr(7)) * 1024;
    }
  }
  return -1;
}

// A new catalogue gets one activity; meanwhile another program puts a 21 MB
// database in place, and the session has little more address space than it
// has mapped. The merge copies the other file's records through, one at a
// time, so 16 MB more is room enough; with no room at all, memory runs out,
// the menu comes back, and the end of the input gives the activity on
// standard error.
TEST(QuimbrelMemory, MergeWithLittleMemoryLosesNoActivity) {
#ifdef QUIMBREL_ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space at start, so no limit on it can "
                  "leave the program room to run";
#endif
  const std::string theirs = largeDatabase(200000, "\n");
  ASSERT_GT(theirs.size(), std::size_t{20} << 20);
  const std::string mine = recordLine("Mine");
  for (const long room : {16L << 20, 0L}) {
    SCOPED_TRACE(std::to_string(room >> 20) + " MB more");
    const TempFolder folder;
    const TempFolder io;
    TerminalOptions options;
    options.errorFile = io.file("err");
    TerminalSession terminal(folder.path(), options);
    createDatabase(terminal, 5);
    addActivity(terminal, "Mine");
    ASSERT_TRUE(terminal.waitFor(MENU_END));
    folder.write("database.txt", theirs);
    rlimit limit{};
    ASSERT_EQ(::prlimit(terminal.pid(), RLIMIT_AS, nullptr, &limit), 0);
    const long mapped = mappedBytes(terminal.pid());
    ASSERT_GT(mapped, 0);
    limit.rlim_cur = static_cast<rlim_t>(mapped + room);
    ASSERT_EQ(::prlimit(terminal.pid(), RLIMIT_AS, &limit, nullptr), 0);
    terminal.type("q\r");
    if (room > 0) {
      EXPECT_EQ(terminal.wait(), 0);
      const std::string count = theirs.substr(0, theirs.find('\n') + 1);
      EXPECT_TRUE(sameText(folder.read("database.txt"), "200001\n" + theirs.substr(count.size()) + mine));
      EXPECT_EQ(io.read("err"),
                "quimbrel: database.txt was changed by another program during this session; this session's "
                "activities were saved after the 200000 activities found in it\n");
    } else {
      ASSERT_TRUE(terminal.waitFor(MENU_END));
      ASSERT_TRUE(terminal.waitUntilReading());
      terminal.type("\x04");
      EXPECT_EQ(terminal.wait(), 1);
      EXPECT_TRUE(sameText(folder.read("database.txt"), theirs));
      EXPECT_EQ(io.read("err"),
                "quimbrel: out of memory\nquimbrel: out of memory\n"
                "quimbrel: 1 activity added in this session was not saved; here it is as a database line:\n" +
                    mine);
    }
    EXPECT_EQ(files(folder), std::vector<std::string>{"database.txt"});
  }
}

// The least address space, in whole megabytes, in which the program gets to
// its first question: what the loader maps (the more for a program linked to
// shared libraries), the stack and the first buffers.
long baselineMegabytes() {
  for (long megabytes = 1; megabytes <= 256; ++megabytes) {
    const TempFolder folder;
    RunOptions options;
    options.addressSpaceLimit = megabytes << 20;
    const RunResult result = runProgram(folder.path(), "", options);
    if (result.out.find("How many entries maximum") != std::string::npos) {
      return megabytes;
    }
  }
  return -1;
}

// Under a tight limit on address space the save may find no room for the
// thread that writes its content ahead, or for its own buffers. It then
// writes everything itself, or says that memory ran out, leaving the file as
// it was: it never aborts. The session added nothing, so the file left as it
// was loses nothing, and the status is 0 either way. The limits start where
// the program, as this build links it, can run at all.
TEST(QuimbrelMemory, TightMemoryNeverAbortsASave) {
#ifdef QUIMBREL_ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space at start, so no limit on it can "
                  "leave the program room to run";
#endif
  const long baseline = baselineMegabytes();
  ASSERT_GT(baseline, 0) << "the program does not start even with 256 MB";
  // A blank before a season code: the file is rewritten at quit.
  const std::string before = "2\nA|B| u|C|1|2\nD|E|s|F|3|4\n";
  const std::string saved = "2\nA|B|u|C|1|2\nD|E|s|F|3|4\n";
  int savedCount = 0;
  int failedCount = 0;
  for (const long more : {0L, 1L, 2L, 4L, 6L, 10L}) {
    const long megabytes = baseline + more;
    SCOPED_TRACE(std::to_string(megabytes) + " MB");
    const TempFolder folder;
    folder.write("database.txt", before);
    RunOptions options;
    options.addressSpaceLimit = megabytes << 20;
    const RunResult result = runProgram(folder.path(), "q\n", options);
    EXPECT_EQ(result.status, 0);
    if (result.err.empty()) {
      ++savedCount;
      EXPECT_EQ(folder.read("database.txt"), saved);
    } else {
      ++failedCount;
      EXPECT_EQ(result.err,
                "quimbrel: database.txt: cannot save: out of memory (nothing was added in this session, so "
                "database.txt stays as it was)\n");
      EXPECT_EQ(folder.read("database.txt"), before);
    }
    EXPECT_EQ(files(folder), std::vector<std::string>{"database.txt"});
  }
  EXPECT_GT(savedCount, 0);
  EXPECT_GT(failedCount, 0) << "no limit was tight enough for the save";
}

// Memory that runs out while the user adds activities ends the session, but
// loses none of those added: they are saved, or, should the save find no
// memory either, given on standard error. The activities come until memory
// runs out, at a limit a little above what the program needs to start.
TEST(QuimbrelMemory, OutOfMemoryInASessionLosesNoActivity) {
#ifdef QUIMBREL_ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space at start, so no limit on it can "
                  "leave the program room to run";
#endif
  const long baseline = baselineMegabytes();
  ASSERT_GT(baseline, 0) << "the program does not start even with 256 MB";
  // The catalogue's storage is made at once, for all it may hold: the limit
  // leaves room for it, and a little more.
  constexpr int offered = 200000;
  constexpr long storageMegabytes = offered * long{sizeof(void*) * 5} >> 20;
  std::string input = std::to_string(offered) + "\n";
  for (int i = 0; i < offered; ++i) {
    input += "n\nT" + std::to_string(i) + "\nL\ns\nD\n2012\n8\n";
  }
  input += "q\n";
  for (const long more : {2L, 4L}) {
    SCOPED_TRACE(std::to_string(baseline + more) + " MB");
    const TempFolder folder;
    RunOptions options;
    options.addressSpaceLimit = (baseline + storageMegabytes + more) << 20;
    const RunResult result = runProgram(folder.path(), input, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.rfind("quimbrel: out of memory\n", 0), 0U) << result.err.substr(0, 200);
    // Every activity added, from the first on, once: in the file, then on
    // standard error.
    std::vector<std::string> kept;
    const auto collect = [&kept](const std::string& text, bool skipFirstLine) {
      std::size_t at = skipFirstLine ? text.find('\n') + 1 : 0;
      for (std::size_t end = text.find('\n', at); end != std::string::npos; end = text.find('\n', at)) {
        const std::string line = text.substr(at, end - at);
        if (line.rfind('T', 0) == 0) {
          kept.push_back(line.substr(0, line.find('|')));
        }
        at = end + 1;
      }
    };
    const std::optional<std::string> saved = folder.read("database.txt");
    if (saved) {
      collect(*saved, true);
      EXPECT_EQ(saved->substr(0, saved->find('\n')), std::to_string(kept.size())) << "the count line";
    }
    collect(result.err, false);
    ASSERT_FALSE(kept.empty());
    EXPECT_LT(kept.size(), static_cast<std::size_t>(offered)) << "memory never ran out";
    for (std::size_t i = 0; i < kept.size(); ++i) {
      ASSERT_EQ(kept[i], "T" + std::to_string(i)) << "activity " << i;
    }
  }
}

// A capacity whose storage cannot be made is said to be too large, and the
// question is asked again: nothing is held yet, so nothing is lost.
TEST(QuimbrelMemory, CapacityTooLargeForMemoryIsAskedAgain) {
#ifdef QUIMBREL_ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space at start, so no limit on it can "
                  "leave the program room to run";
#endif
  const TempFolder folder;
  RunOptions options;
  options.addressSpaceLimit = long{1} << 30;
  const RunResult result = runProgram(folder.path(), "2147483647\n1\nn\nT\nL\ns\nD\n2012\n8\nq\n", options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err,
            "quimbrel: database.txt: cannot make room for 2147483647 entries: out of memory; give a smaller "
            "number\n");
  const std::string question = "How many entries maximum do you wish to create? ";
  EXPECT_EQ(result.out.rfind("No database file found.\n" + question + question, 0), 0U)
      << result.out.substr(0, 200);
  EXPECT_EQ(folder.read("database.txt"), "1\nT|L|s|D|2012|8\n");
}

// Memory that runs out while the editor decodes a key ends the session as
// anywhere else: "out of memory", the catalogue saved without the activity
// being typed, and status 1 although that save succeeds; not a quiet end of
// the input. The bytes of a character cut short go into the editor as three
// stand-ins and the key that cut it, more than the decoder holds without
// allocating.
TEST(QuimbrelMemory, OutOfMemoryWhileAKeyIsDecoded) {
  SKIP_WITHOUT_LINE_EDITING();
#ifdef QUIMBREL_ADDRESS_SANITIZER
  GTEST_SKIP() << "the allocation to fail is AddressSanitizer's, which the tracer cannot reach";
#endif
  const TempFolder folder;
  TerminalOptions options;
  options.errorFile = folder.file("errors");
  options.environment.emplace_back("LC_ALL", "C.UTF-8");
  options.environment.emplace_back("LD_PRELOAD", QUIMBREL_TRACE_LIBRARY);
  options.environment.emplace_back("QUIMBREL_FAIL_ALLOCATION_AFTER_KEY", "21");
  TerminalSession terminal(folder.path(), options);
  startNewDatabase(terminal, "1");
  askForTitle(terminal);
  terminal.type("ab\xf0\x9f\x98!");
  EXPECT_EQ(terminal.wait(), 1);
  EXPECT_EQ(folder.read("errors"), "quimbrel: out of memory\n");
  EXPECT_EQ(folder.read("database.txt"), "0\n");
}

// Memory that runs out anywhere between the choice to quit and the end of the
// save loses no activity: the save fails and the menu comes back, so that
// the end of the input saves again, or the save copes and goes on. Each
// allocation that "q" sets off fails in turn, once, until one past the
// save's last.
TEST(QuimbrelMemory, NoActivityLostWhereverMemoryRunsOutAtQuit) {
#ifdef QUIMBREL_ADDRESS_SANITIZER
  GTEST_SKIP() << "the allocations to fail are AddressSanitizer's, which the tracer cannot reach";
#endif
  constexpr int most = 100;
  constexpr const char* quitKey = "71";  // "q"
  int letThrough = 0;
  for (bool allWentThrough = false; !allWentThrough; ++letThrough) {
    ASSERT_LT(letThrough, most) << "the save makes more allocations than the test fails";
    SCOPED_TRACE("allocation " + std::to_string(letThrough) + " after q fails");
    const TempFolder folder;
    const TempFolder io;
    TerminalOptions options;
    options.errorFile = io.file("errors");
    options.environment.emplace_back("LD_PRELOAD", QUIMBREL_TRACE_LIBRARY);
    options.environment.emplace_back("QUIMBREL_TRACE", io.file("trace"));
    options.environment.emplace_back("QUIMBREL_FAIL_ALLOCATION_AFTER_KEY",
                                     std::string(quitKey) + ":" + std::to_string(letThrough));
    TerminalSession terminal(folder.path(), options);
    createDatabase(terminal, 2);
    addActivity(terminal, "Mine");
    ASSERT_TRUE(terminal.waitFor(MENU_END));
    ASSERT_TRUE(terminal.waitUntilReading());
    terminal.type("q\r");
    const int status = terminal.waitFor(MENU_LAST_LINE) ? endInput(terminal) : terminal.wait();
    const std::string errors = io.read("errors").value_or("");
    allWentThrough = io.read("trace").value_or("").find("malloc = ENOMEM") == std::string::npos;
    EXPECT_TRUE(status == 0 || status == 1) << status;
    EXPECT_EQ(folder.read("database.txt"), "1\n" + recordLine("Mine")) << errors;
    EXPECT_EQ(files(folder), std::vector<std::string>{"database.txt"});
  }
  EXPECT_GT(letThrough, 1) << "no allocation after q failed";
}

}  // namespace
