// The database loader fed arbitrary bytes as database.txt: it loads them or
// refuses them with "database.txt:LINE: ...", and what it loads survives being
// saved and loaded again.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "adventureType.h"
#include "base/reader.h"
#include "base/status.h"
#include "base/writer.h"
#include "fuzz_check.h"

namespace {

// Inputs are also loaded in blocks of 1 to this many bytes.
constexpr std::size_t SMALL_BLOCKS = 32;

// "database.txt:LINE: REASON", at a line the file has (line 1 of an empty one).
bool isLineError(std::string_view message, std::string_view file) {
  constexpr std::string_view prefix = "database.txt:";
  if (message.substr(0, prefix.size()) != prefix) {
    return false;
  }
  message.remove_prefix(prefix.size());
  const std::size_t digits = message.find_first_not_of("0123456789");
  if (digits == 0 || digits == std::string_view::npos || digits > 10 || message.substr(digits, 2) != ": " ||
      message.size() == digits + 2) {
    return false;
  }
  const std::int64_t line = std::stoll(std::string(message.substr(0, digits)));
  // A missing record is reported at the count line, not past the last line.
  const bool lastLineOpen = !file.empty() && file.back() != '\n';
  const auto lines =
      static_cast<std::int64_t>(std::count(file.begin(), file.end(), '\n')) + (lastLineOpen ? 1 : 0);
  return line >= 1 && line <= std::max<std::int64_t>(lines, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(static_cast<const char*>(static_cast<const void*>(data)), size);
  adventureType adventures;
  const Status status = loadText(adventures, bytes);

  // The same bytes handed over a few at a time, as a file comes in blocks, so
  // that lines are cut where the loader's whole-line path cannot take them.
  adventureType again;
  const Status statusBlocks = loadText(again, bytes, 1 + size % SMALL_BLOCKS);
  require(statusBlocks.isOk() == status.isOk() && statusBlocks.message() == status.message(),
          "loading in small blocks gives another outcome");
  require(savedText(adventures) == savedText(again), "loading in small blocks gives other records");

  if (!status.isOk()) {
    require(isLineError(status.message(), bytes), "a refusal without the form database.txt:LINE: REASON");
    return 0;
  }
  require(adventures.count() == adventures.capacity(), "the capacity is not the number of records");
  requireRoundTrip(adventures);
  return 0;
}
