// A whole console session fed arbitrary bytes as what the user types, against
// a new catalogue in memory: it returns once the input ends, and leaves a
// catalogue within its capacity that saves and loads back whole.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "adventureType.h"
#include "base/fileDescriptor.h"
#include "base/reader.h"
#include "base/writer.h"
#include "common.h"
#include "console/session.h"
#include "database/databaseFile.h"
#include "fuzz_check.h"
#include "terminal/answers.h"

namespace {

// The first byte picks a capacity from 0 to 8: small enough for an input to
// fill the catalogue and be refused the next activity.
constexpr std::uint8_t CAPACITY_CHOICES = 9;

bool isStorableText(std::string_view text) {
  return text.size() < INPUT_MAX && text.find_first_of("|\n") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  // Started in a folder of its own, with no database.txt: the catalogue is
  // a new one, and its capacity the answer to its question. The fuzzer's own
  // folder is gone back to at once, for the paths it was given.
  static const std::string emptyFolder = [] {
    std::string folder = "/tmp/quimbrel-fuzz.XXXXXX";
    return ::mkdtemp(folder.data()) != nullptr ? folder : std::string();
  }();
  require(!emptyFolder.empty(), "no folder of its own");
  const FileDescriptor here(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  require(here.valid() && ::chdir(emptyFolder.c_str()) == 0, "cannot go to a folder of its own");
  adventureType adventures;
  const std::string capacity = std::to_string(data[0] % CAPACITY_CHOICES) + "\n";
  Reader answer{std::string_view(capacity)};
  Writer announced;
  Console start{answer, announced};
  DatabaseFile database;
  const bool started = adventures.loadActivities(start, database, [](const std::string&) {}).isOk();
  require(::fchdir(here.get()) == 0, "cannot go back to the fuzzer's folder");
  require(started, "no new catalogue");

  const std::string_view typed(static_cast<const char*>(static_cast<const void*>(data)) + 1, size - 1);
  Reader in(typed);
  Writer out;
  Console console{in, out};
  runSession(adventures, console, [](std::string_view) {});

  require(adventures.count() <= adventures.capacity(), "more activities than the capacity");
  // Each record saves as one line of six fields: three storable texts and a
  // season of the menu.
  const std::string saved = savedText(adventures);
  std::size_t at = saved.find('\n') + 1;
  for (std::int32_t slot = 0; slot < adventures.count(); ++slot) {
    const std::size_t end = saved.find('\n', at);
    require(end != std::string::npos, "a record saves as no line");
    const std::string_view line(saved.data() + at, end - at);
    std::size_t fieldStart = 0;
    for (int field = 1; field <= 6; ++field) {
      const std::size_t bar = field < 6 ? line.find('|', fieldStart) : line.size();
      require(bar != std::string_view::npos, "a record saves as fewer than six fields");
      const std::string_view text = line.substr(fieldStart, bar - fieldStart);
      if (field == 1 || field == 2 || field == 4) {
        require(isStorableText(text), "an activity holds a text the database cannot store");
      }
      if (field == 3) {
        require(text.size() == 1 && std::string_view("sufw").find(text[0]) != std::string_view::npos,
                "an activity has no season of the menu");
      }
      fieldStart = bar + 1;
    }
    at = end + 1;
  }
  requireRoundTrip(adventures);
  return 0;
}
