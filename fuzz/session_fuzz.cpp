// A whole console session fed arbitrary bytes as what the user types, against
// a new catalogue in memory: it returns once the input ends, and leaves a
// catalogue within its capacity that saves and loads back whole.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "activities/adventureType.h"
#include "base/common.h"
#include "base/reader.h"
#include "base/writer.h"
#include "console/session.h"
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
  adventureType adventures;
  adventures.setCapacity(data[0] % CAPACITY_CHOICES);
  const std::string_view typed(static_cast<const char*>(static_cast<const void*>(data)) + 1, size - 1);
  Reader in(typed);
  Writer out;
  Console console{in, out};
  runSession(adventures, console, [](std::string_view) {});

  require(adventures.numEntries() <= adventures.maxEntries(), "more activities than the capacity");
  for (std::size_t slot = 0; slot < static_cast<std::size_t>(adventures.numEntries()); ++slot) {
    const activityType& record = adventures[slot];
    require(isStorableText(record.title()) && isStorableText(record.location()) &&
                isStorableText(record.description()),
            "an activity holds a text the database cannot store");
    require(std::string_view("sufw").find(record.season()) != std::string_view::npos,
            "an activity has no season of the menu");
  }
  requireRoundTrip(adventures);
  return 0;
}
