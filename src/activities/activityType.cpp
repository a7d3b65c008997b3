/*
 * Builds, shows and saves an activity as a view of one database line. The line is either laid out
 * by the constructor in a memory resource or, when loadFileEntry() finds it usable, viewed in the
 * reader's own text. The accessors work out where each field starts from the stored lengths, so
 * the lengths and the line must agree from the moment line_ is set. Showing formats the fields
 * into one claimed stretch of the writer, while saving copies the line as it stands.
 */
#include "activities/activityType.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "base/writer.h"
#include "database/databaseReader.h"
#include "database/recordFormat.h"
#include "terminal/answers.h"
#include "terminal/safeDisplay.h"

// The lengths are narrowed to 8 bits without a run-time check. With a larger limit a length could
// wrap, and every field after it would be read from the wrong offset.
static_assert(TEXT_MAX <= UINT8_MAX, "text lengths are kept in 8 bits");

namespace {

// Labels of the display, each left-justified in a field of 13 characters.
constexpr std::string_view NAME_LABEL = "\nName:        ";
constexpr std::string_view LOCATION_LABEL = "\nLocation:    ";
constexpr std::string_view DESCRIPTION_LABEL = "\nDescription: ";
constexpr std::string_view SEASON_LABEL = "\nSeason:      ";
constexpr std::string_view DATE_LABEL = "\nLatest date: ";
// Counts the label without its leading line end, which is why the sizes below are compared with
// one more.
constexpr std::size_t LABEL_FIELD = 13;
static_assert(NAME_LABEL.size() == LABEL_FIELD + 1 && LOCATION_LABEL.size() == LABEL_FIELD + 1 &&
                  DESCRIPTION_LABEL.size() == LABEL_FIELD + 1 && SEASON_LABEL.size() == LABEL_FIELD + 1 &&
                  DATE_LABEL.size() == LABEL_FIELD + 1,
              "every label fills its field");

// Gives an empty name for an unknown code, which serves both as the blank season on display and as
// the test in isSeasonCode(). Only lower case codes match.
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

// Counts by writing the number out, so a minus sign is included: 2012 gives 4 and -44 gives 3.
std::size_t digitsOf(std::int32_t value) {
  std::array<char, NUMBER_MAX> digits{};
  return static_cast<std::size_t>(std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr -
                                  digits.data());
}

// The result of from_chars is not looked at: when there are no digits, as in an empty record,
// value keeps its 0.
std::int32_t numberOf(std::string_view digits) {
  std::int32_t value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

}  // namespace

// The lengths are set before the body runs because yearOffset() is computed from them.
activityType::activityType(std::string_view title, std::string_view location, char season,
                           std::string_view description, std::int32_t year, std::int32_t month,
                           std::pmr::memory_resource& memory)
    : titleLength_(static_cast<std::uint8_t>(title.size())),
      locationLength_(static_cast<std::uint8_t>(location.size())),
      descriptionLength_(static_cast<std::uint8_t>(description.size())),
      season_(season),
      yearLength_(static_cast<std::uint8_t>(digitsOf(year))),
      monthLength_(static_cast<std::uint8_t>(digitsOf(month))) {
  // The 2 stands for the separator before the month and the line end. "Hike|Bay|s|Up|2012|8" has
  // its year at 4 + 3 + 2 + 5 = 14 and takes 14 + 4 + 1 + 2 = 21 bytes.
  const std::size_t size = yearOffset() + yearLength_ + monthLength_ + 2U;
  // Characters need no alignment, hence 1. The record never gives the block back; its memory lives
  // as long as the resource keeps it.
  char* const line = static_cast<char*>(memory.allocate(size, 1));
  char* next = line;
  const auto append = [&next](std::string_view text) {
    std::memcpy(next, text.data(), text.size());
    next += text.size();
  };
  append(title);
  *next++ = FIELD_SEPARATOR;
  append(location);
  *next++ = FIELD_SEPARATOR;
  *next++ = season;
  *next++ = FIELD_SEPARATOR;
  append(description);
  *next++ = FIELD_SEPARATOR;
  next = std::to_chars(next, next + NUMBER_MAX, year).ptr;
  *next++ = FIELD_SEPARATOR;
  next = std::to_chars(next, next + NUMBER_MAX, month).ptr;
  *next = '\n';
  line_ = line;
}

std::int32_t activityType::year() const { return numberOf(yearText()); }
std::int32_t activityType::month() const { return numberOf(monthText()); }

namespace {

// The most a record's display or database line takes: three texts, a season
// name or code, two numbers, labels and separators.
constexpr std::size_t RECORD_TEXT_MAX = 3 * TEXT_MAX + 2 * NUMBER_MAX + 6 * (LABEL_FIELD + 1) + 8;

// Returns the position after the copied text, so calls chain. It checks no bounds: the caller must
// have claimed enough room.
char* append(char* to, std::string_view text) {
  std::memcpy(to, text.data(), text.size());
  return to + text.size();
}

// How show() writes a text: as it is, or with its control characters made
// visible for a terminal.
enum class Texts { asStored, visible };

// The most a record's display takes with visible texts.
constexpr std::size_t RECORD_SHOWN_MAX = RECORD_TEXT_MAX + 3 * (VISIBLE_GROWTH - 1) * TEXT_MAX;
static_assert(RECORD_SHOWN_MAX <= 4096, "a record's display fits one claim of the writer");

template <Texts TEXTS>
char* appendText(char* to, std::string_view text, CharacterSet set) {
  if constexpr (TEXTS == Texts::visible) {
    return appendVisible(to, text, set);
  } else {
    // The set matters only for visible texts; the cast keeps the compiler from warning about it
    // here.
    static_cast<void>(set);
    return append(to, text);
  }
}

template <Texts TEXTS>
void showRecord(const activityType& record, Writer& out, CharacterSet set) {
  // Room for the longest possible record is claimed once, so the appends below need no checks of
  // their own.
  char* next = out.claim(TEXTS == Texts::visible ? RECORD_SHOWN_MAX : RECORD_TEXT_MAX);
  next = append(next, NAME_LABEL);
  next = appendText<TEXTS>(next, record.title(), set);
  next = append(next, LOCATION_LABEL);
  next = appendText<TEXTS>(next, record.location(), set);
  next = append(next, DESCRIPTION_LABEL);
  next = appendText<TEXTS>(next, record.description(), set);
  next = append(next, SEASON_LABEL);
  // An unknown code adds nothing here, leaving the label with an empty value.
  next = append(next, seasonName(record.season()));
  next = append(next, DATE_LABEL);
  // The date is shown month first, the reverse of the order in the line, and is copied as text
  // without converting the numbers.
  next = append(next, record.monthText());
  *next++ = '/';
  next = append(next, record.yearText());
  *next++ = '\n';
  // Passes the end actually reached, since the claim was for the worst case.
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

// The answers stay in locals until the last one is in, and only then is the record replaced in one
// assignment. Any early return therefore leaves the old record whole.
Reply activityType::getInfo(Console& console, std::pmr::memory_resource& memory) {
  const Answer<std::string> title = askText(console, "\nEnter activity title: ", FIELD_SEPARATOR);
  if (!title.answered()) {
    return title.reply;
  }
  const Answer<std::string> location = askText(console, "\nEnter activity location: ", FIELD_SEPARATOR);
  if (!location.answered()) {
    return location.reply;
  }
  Answer<char> season;
  // Only an answered letter that is no season repeats the question; an ended input or a cancel
  // leaves the loop through the return.
  do {
    season = askLetter(console, "\nEnter activity season: \n(S)pring\nS(u)mmer\n(F)all\n(W)inter\n\n");
    if (!season.answered()) {
      return season.reply;
    }
  } while (!isSeasonCode(season.value));
  const Answer<std::string> description = askText(console, "\nEnter activity description: ", FIELD_SEPARATOR);
  if (!description.answered()) {
    return description.reply;
  }
  // Written apart from the year's question, so that a refused year repeats the question without
  // this heading.
  console.out.write("\nEnter latest date of activity.\n");
  // With INT32_MIN as the lowest answer, zero and negative numbers are accepted, here and for the
  // month.
  const Answer<std::int32_t> year = askNumber(console, "Year (e.g. 2012): \n", INT32_MIN);
  if (!year.answered()) {
    return year.reply;
  }
  const Answer<std::int32_t> month = askNumber(console, "Month (e.g. 8): \n", INT32_MIN);
  if (!month.answered()) {
    return month.reply;
  }
  *this = activityType(title.value, location.value, season.value, description.value, year.value, month.value,
                       memory);
  return Reply::answered;
}

// A failed read returns before the record is touched.
Status activityType::loadFileEntry(DatabaseReader& file, std::pmr::memory_resource& memory) {
  RecordFields fields;
  if (Status status = file.readRecord(fields); !status.isOk()) {
    return status;
  }
  // Both conditions are needed: the saved form makes the computed offsets fit the line, and a kept
  // line stays in place for the view to point at.
  if (fields.kept && fields.savedForm) {
    // The line is viewed where the reader keeps it.
    *this = activityType();
    titleLength_ = static_cast<std::uint8_t>(fields.title.size());
    locationLength_ = static_cast<std::uint8_t>(fields.location.size());
    descriptionLength_ = static_cast<std::uint8_t>(fields.description.size());
    season_ = fields.season;
    yearLength_ = static_cast<std::uint8_t>(fields.yearText.size());
    monthLength_ = static_cast<std::uint8_t>(fields.monthText.size());
    line_ = fields.line.data();
  } else {
    *this = activityType(fields.title, fields.location, fields.season, fields.description, fields.year,
                         fields.month, memory);
  }
  // Set after both branches, because each assigns a fresh record whose flag is false. A line in
  // the saved form that was not kept is rebuilt with the same bytes, so it counts too.
  asInFile_ = fields.savedForm;
  return Status::ok();
}

// The line already carries its line end, and an empty record writes nothing.
void activityType::saveFileEntry(Writer& file) const { file.write(line()); }
