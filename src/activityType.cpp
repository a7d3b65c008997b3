#include "activityType.h"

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
                           std::string_view description, std::int32_t year, std::int32_t month)
    : texts_(std::make_unique<char[]>(title.size() + location.size() + description.size() + 3)),
      titleLength_(static_cast<std::uint8_t>(title.size())),
      locationLength_(static_cast<std::uint8_t>(location.size())),
      descriptionLength_(static_cast<std::uint8_t>(description.size())),
      season_(season),
      year_(year),
      month_(month) {
  char* next = texts_.get();
  for (const std::string_view text : {title, location, description}) {
    std::memcpy(next, text.data(), text.size());
    next += text.size();
    *next++ = '\0';
  }
}

void activityType::show(Writer& out) const {
  out.write(NAME_LABEL);
  out.write(title());
  out.write(LOCATION_LABEL);
  out.write(location());
  out.write(DESCRIPTION_LABEL);
  out.write(description());
  out.write(SEASON_LABEL);
  out.write(seasonName(season_));
  out.write(DATE_LABEL);
  out.writeInt(month_);
  out.put('/');
  out.writeInt(year_);
  out.put('\n');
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

Status activityType::loadFileEntry(DatabaseReader& file) {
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
    *this = activityType(title.view(), location.view(), season, description.view(), year, month);
  }
  return status;
}

void activityType::saveFileEntry(Writer& file) const {
  file.write(title());
  file.put('|');
  file.write(location());
  file.put('|');
  file.put(season_);
  file.put('|');
  file.write(description());
  file.put('|');
  file.writeInt(year_);
  file.put('|');
  file.writeInt(month_);
  file.put('\n');
}
