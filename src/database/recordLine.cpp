#include "database/recordLine.h"

#include <charconv>
#include <cstring>
#include <system_error>

namespace {

// Whether 'digits', a number as std::from_chars takes it, is written as
// std::to_chars writes it: no leading zero, no "-0".
bool isShortestNumber(std::string_view digits) {
  const std::size_t first = digits.front() == '-' ? 1 : 0;
  return digits[first] != '0' || (first == 0 && digits.size() == 1);
}

}  // namespace

bool takePlainLine(Reader& in, RecordFields& record) {
  constexpr int barCount = FIELD_COUNT - 1;
  std::string_view buffered = in.buffered();
  const auto* lineEnd = static_cast<const char*>(std::memchr(buffered.data(), '\n', buffered.size()));
  // A line cut by the end of what was read so far is completed, where the
  // reader keeps what it reads; else it takes the slow way.
  while (lineEnd == nullptr && buffered.size() < RECORD_LINE_MAX && in.extend()) {
    const std::size_t searched = buffered.size();
    buffered = in.buffered();
    const std::string_view added = buffered.substr(searched);
    lineEnd = static_cast<const char*>(std::memchr(added.data(), '\n', added.size()));
  }
  if (lineEnd == nullptr) {
    return false;
  }
  const char* const begin = buffered.data();
  // A zero byte cannot stand in a text, which it would end.
  if (std::memchr(begin, '\0', static_cast<std::size_t>(lineEnd - begin)) != nullptr) {
    return false;
  }
  // The first five bars; any further one would stand in the month's field,
  // which then is no plain number.
  std::array<const char*, barCount> bars{};
  const char* next = begin;
  for (const char*& bar : bars) {
    bar = static_cast<const char*>(
        std::memchr(next, FIELD_SEPARATOR, static_cast<std::size_t>(lineEnd - next)));
    if (bar == nullptr) {
      return false;
    }
    next = bar + 1;
  }
  const auto text = [](const char* first, const char* last) {
    return std::string_view(first, static_cast<std::size_t>(last - first));
  };
  const auto number = [](const char* first, const char* last, std::int32_t& value) {
    const auto [stop, error] = std::from_chars(first, last, value);
    return first != last && stop == last && error == std::errc();
  };
  // Filled as it is checked: a line that is not plain is read again, field
  // by field, over what is left here.
  RecordFields& line = record;
  line.title = text(begin, bars[0]);
  line.location = text(bars[0] + 1, bars[1]);
  line.description = text(bars[2] + 1, bars[3]);
  line.season = *(bars[1] + 1);
  line.yearText = text(bars[3] + 1, bars[4]);
  line.monthText = text(bars[4] + 1, lineEnd);
  if (line.title.size() > TEXT_MAX || line.location.size() > TEXT_MAX || line.description.size() > TEXT_MAX ||
      bars[2] != bars[1] + 2 || isBlank(line.season) || !number(bars[3] + 1, bars[4], line.year) ||
      !number(bars[4] + 1, lineEnd, line.month)) {
    return false;
  }
  // Numbers written with more digits than they take ("007", "-0") are the
  // one way a plain line differs from its saved form.
  line.savedForm = isShortestNumber(line.yearText) && isShortestNumber(line.monthText);
  line.line = text(begin, lineEnd + 1);
  line.kept = in.keepsBytes();
  in.skip(static_cast<std::size_t>(lineEnd + 1 - begin));
  return true;
}
