#include "activityType.h"

#include <charconv>
#include <cstring>
#include <optional>
#include <string>

#include "common.h"
#include "console.h"
#include "databaseReader.h"
#include "writer.h"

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

activityType::activityType(std::string_view title, std::string_view location, char season,
                           std::string_view description, std::int32_t year, std::int32_t month,
                           std::pmr::memory_resource* memory)
    : titleLength_(static_cast<std::uint8_t>(title.size())),
      locationLength_(static_cast<std::uint8_t>(location.size())),
      descriptionLength_(static_cast<std::uint8_t>(description.size())),
      season_(season),
      year_(year),
      month_(month) {
  const std::size_t size = title.size() + location.size() + description.size() + 3;
  texts_ = std::unique_ptr<char[], GiveBack>(static_cast<char*>(memory->allocate(size, 1)),
                                             GiveBack{memory, size});
  char* next = texts_.get();
  for (const std::string_view text : {title, location, description}) {
    std::memcpy(next, text.data(), text.size());
    next += text.size();
    *next++ = '\0';
  }
}

namespace {

// The longest number, "-2147483648".
constexpr std::size_t NUMBER_MAX = 11;

// The most a record's display or database line takes: three texts, a season
// name or code, two numbers, labels and separators.
constexpr std::size_t RECORD_TEXT_MAX = 3 * (INPUT_MAX - 1) + 2 * NUMBER_MAX + 6 * (LABEL_FIELD + 1) + 8;

char* append(char* to, std::string_view text) {
  std::memcpy(to, text.data(), text.size());
  return to + text.size();
}

char* appendNumber(char* to, std::int32_t value) { return std::to_chars(to, to + NUMBER_MAX, value).ptr; }

}  // namespace

void activityType::show(Writer& out) const {
  char* next = out.claim(RECORD_TEXT_MAX);
  next = append(next, NAME_LABEL);
  next = append(next, title());
  next = append(next, LOCATION_LABEL);
  next = append(next, location());
  next = append(next, DESCRIPTION_LABEL);
  next = append(next, description());
  next = append(next, SEASON_LABEL);
  next = append(next, seasonName(season_));
  next = append(next, DATE_LABEL);
  next = appendNumber(next, month_);
  *next++ = '/';
  next = appendNumber(next, year_);
  *next++ = '\n';
  out.commit(next);
}

bool activityType::getInfo(Console& console) {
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
    console.out.write("\nEnter activity season: \n(S)pring\nS(u)mmer\n(F)all\n(W)inter\n\n");
    season = readLetterAnswer(console.in);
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
  *this = activityType(*title, *location, *season, *description, *year, *month);
  return true;
}

Status activityType::loadFileEntry(DatabaseReader& file, std::pmr::memory_resource* memory) {
  if (const std::optional<PlainLine> line = file.readPlainLine()) {
    *this = activityType(line->title, line->location, line->season, line->description, line->year,
                         line->month, memory);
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

void activityType::saveFileEntry(Writer& file) const {
  char* next = file.claim(RECORD_TEXT_MAX);
  next = append(next, title());
  *next++ = '|';
  next = append(next, location());
  *next++ = '|';
  *next++ = season_;
  *next++ = '|';
  next = append(next, description());
  *next++ = '|';
  next = appendNumber(next, year_);
  *next++ = '|';
  next = appendNumber(next, month_);
  *next++ = '\n';
  file.commit(next);
}
