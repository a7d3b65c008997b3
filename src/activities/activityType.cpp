#include "activities/activityType.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "base/common.h"
#include "base/writer.h"
#include "database/databaseReader.h"
#include "terminal/answers.h"
#include "terminal/safeDisplay.h"

static_assert(INPUT_MAX - 1 <= UINT8_MAX, "text lengths are kept in 8 bits");

namespace {

// Labels of the display, each left-justified in a field of 13 characters.
constexpr std::string_view NAME_LABEL = "\nName:        ";
constexpr std::string_view LOCATION_LABEL = "\nLocation:    ";
constexpr std::string_view DESCRIPTION_LABEL = "\nDescription: ";
constexpr std::string_view SEASON_LABEL = "\nSeason:      ";
constexpr std::string_view DATE_LABEL = "\nLatest date: ";
constexpr std::size_t LABEL_FIELD = 13;
static_assert(NAME_LABEL.size() == LABEL_FIELD + 1 && LOCATION_LABEL.size() == LABEL_FIELD + 1 &&
                  DESCRIPTION_LABEL.size() == LABEL_FIELD + 1 && SEASON_LABEL.size() == LABEL_FIELD + 1 &&
                  DATE_LABEL.size() == LABEL_FIELD + 1,
              "every label fills its field");

std::string_view seasonName(char code) {
  switch (code) {
    case 's':
      return "spring";
    case 'u':
      return "summer";
    case 'f':
      return "fall";
    case 'w':
      return "winter";
    default:
      return "";
  }
}

bool isSeasonCode(char code) { return !seasonName(code).empty(); }

}  // namespace

namespace {

// The longest number, "-2147483648".
constexpr std::size_t NUMBER_MAX = 11;

std::size_t digitsOf(std::int32_t value) {
  std::array<char, NUMBER_MAX> digits{};
  return static_cast<std::size_t>(std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr -
                                  digits.data());
}

// Whether 'digits', a number as std::from_chars takes it, is written as
// std::to_chars writes it: no leading zero, no "-0".
bool isShortestNumber(std::string_view digits) {
  const std::size_t first = digits.front() == '-' ? 1 : 0;
  return digits[first] != '0' || (first == 0 && digits.size() == 1);
}

std::int32_t numberOf(std::string_view digits) {
  std::int32_t value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

}  // namespace

activityType::activityType(std::string_view title, std::string_view location, char season,
                           std::string_view description, std::int32_t year, std::int32_t month,
                           std::pmr::memory_resource& memory)
    : titleLength_(static_cast<std::uint8_t>(title.size())),
      locationLength_(static_cast<std::uint8_t>(location.size())),
      descriptionLength_(static_cast<std::uint8_t>(description.size())),
      season_(season),
      yearLength_(static_cast<std::uint8_t>(digitsOf(year))),
      monthLength_(static_cast<std::uint8_t>(digitsOf(month))) {
  const std::size_t size = yearOffset() + yearLength_ + monthLength_ + 2U;
  char* const line = static_cast<char*>(memory.allocate(size, 1));
  char* next = line;
  const auto append = [&next](std::string_view text) {
    std::memcpy(next, text.data(), text.size());
    next += text.size();
  };
  append(title);
  *next++ = '|';
  append(location);
  *next++ = '|';
  *next++ = season;
  *next++ = '|';
  append(description);
  *next++ = '|';
  next = std::to_chars(next, next + NUMBER_MAX, year).ptr;
  *next++ = '|';
  next = std::to_chars(next, next + NUMBER_MAX, month).ptr;
  *next = '\n';
  line_ = line;
}

std::int32_t activityType::year() const { return numberOf(yearText()); }
std::int32_t activityType::month() const { return numberOf(monthText()); }

namespace {

// The most a record's display or database line takes: three texts, a season
// name or code, two numbers, labels and separators.
constexpr std::size_t RECORD_TEXT_MAX = 3 * (INPUT_MAX - 1) + 2 * NUMBER_MAX + 6 * (LABEL_FIELD + 1) + 8;

char* append(char* to, std::string_view text) {
  std::memcpy(to, text.data(), text.size());
  return to + text.size();
}

// How show() writes a text: as it is, or with its control characters made
// visible for a terminal.
enum class Texts { asStored, visible };

// The most a record's display takes with visible texts.
constexpr std::size_t RECORD_SHOWN_MAX = RECORD_TEXT_MAX + 3 * (VISIBLE_GROWTH - 1) * (INPUT_MAX - 1);
static_assert(RECORD_SHOWN_MAX <= 4096, "a record's display fits one claim of the writer");

template <Texts TEXTS>
char* appendText(char* to, std::string_view text, CharacterSet set) {
  if constexpr (TEXTS == Texts::visible) {
    return appendVisible(to, text, set);
  } else {
    static_cast<void>(set);
    return append(to, text);
  }
}

template <Texts TEXTS>
void showRecord(const activityType& record, Writer& out, CharacterSet set) {
  char* next = out.claim(TEXTS == Texts::visible ? RECORD_SHOWN_MAX : RECORD_TEXT_MAX);
  next = append(next, NAME_LABEL);
  next = appendText<TEXTS>(next, record.title(), set);
  next = append(next, LOCATION_LABEL);
  next = appendText<TEXTS>(next, record.location(), set);
  next = append(next, DESCRIPTION_LABEL);
  next = appendText<TEXTS>(next, record.description(), set);
  next = append(next, SEASON_LABEL);
  next = append(next, seasonName(record.season()));
  next = append(next, DATE_LABEL);
  next = append(next, record.monthText());
  *next++ = '/';
  next = append(next, record.yearText());
  *next++ = '\n';
  out.commit(next);
}

}  // namespace

void activityType::show(Writer& out, const Display& display) const {
  if (display.terminal) {
    showRecord<Texts::visible>(*this, out, display.set);
  } else {
    showRecord<Texts::asStored>(*this, out, display.set);
  }
}

bool activityType::getInfo(Console& console, std::pmr::memory_resource& memory) {
  const std::optional<std::string> title = askText(console, "\nEnter activity title: ");
  if (!title) {
    return false;
  }
  const std::optional<std::string> location = askText(console, "\nEnter activity location: ");
  if (!location) {
    return false;
  }
  std::optional<char> season;
  do {
    season = askLetter(console, "\nEnter activity season: \n(S)pring\nS(u)mmer\n(F)all\n(W)inter\n\n");
    if (!season) {
      return false;
    }
  } while (!isSeasonCode(*season));
  const std::optional<std::string> description = askText(console, "\nEnter activity description: ");
  if (!description) {
    return false;
  }
  console.out.write("\nEnter latest date of activity.\n");
  const std::optional<std::int32_t> year = askNumber(console, "Year (e.g. 2012): \n", INT32_MIN);
  if (!year) {
    return false;
  }
  const std::optional<std::int32_t> month = askNumber(console, "Month (e.g. 8): \n", INT32_MIN);
  if (!month) {
    return false;
  }
  *this = activityType(*title, *location, *season, *description, *year, *month, memory);
  return true;
}

Status activityType::loadFileEntry(DatabaseReader& file, std::pmr::memory_resource& memory) {
  if (const std::optional<PlainLine> plain = file.readPlainLine()) {
    *this = activityType();
    titleLength_ = static_cast<std::uint8_t>(plain->title.size());
    locationLength_ = static_cast<std::uint8_t>(plain->location.size());
    descriptionLength_ = static_cast<std::uint8_t>(plain->description.size());
    season_ = plain->season;
    yearLength_ = static_cast<std::uint8_t>(plain->yearText.size());
    monthLength_ = static_cast<std::uint8_t>(plain->monthText.size());
    // Numbers written with more digits than they take ("007", "-0") are
    // the one way a plain line differs from its saved form.
    const bool saved = isShortestNumber(plain->yearText) && isShortestNumber(plain->monthText);
    if (plain->kept && saved) {
      line_ = plain->line.data();
    } else {
      *this = activityType(plain->title, plain->location, plain->season, plain->description, plain->year,
                           plain->month, memory);
    }
    asInFile_ = saved;
    return Status::ok();
  }
  TextField title;
  TextField location;
  char season = 0;
  TextField description;
  std::int32_t year = 0;
  std::int32_t month = 0;
  Status status = file.readText(1, "title", title);
  if (status.isOk()) {
    status = file.readText(2, "location", location);
  }
  if (status.isOk()) {
    status = file.readSeason(season);
  }
  if (status.isOk()) {
    status = file.readText(4, "description", description);
  }
  if (status.isOk()) {
    status = file.readNumber(5, "year", year);
  }
  if (status.isOk()) {
    status = file.readNumber(6, "month", month);
  }
  if (status.isOk()) {
    *this = activityType(title.view(), location.view(), season, description.view(), year, month, memory);
  }
  return status;
}

void activityType::saveFileEntry(Writer& file) const { file.write(line()); }
