/*
 * Holds one activity, taken from the user's answers or a database record, and writes it as a
 * display or as a database line. Both sources end in fill, which copies the three texts into
 * blocks the record owns. Both outputs claim the most space they can need from the writer, append
 * without bounds checks and commit the end reached. A record must be filled before it is shown or
 * saved, since both read through the text pointers.
 */
#include "activityType.h"

#include <charconv>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "base/writer.h"
#include "common.h"
#include "database/databaseReader.h"
#include "database/recordFormat.h"
#include "terminal/answers.h"

// The record owns its texts, and the catalogue its records, as raw arrays.
// NOLINTBEGIN(cppcoreguidelines-owning-memory)

namespace {

// Labels of the display, each left-justified in a field of 13 characters.
constexpr std::string_view NAME_LABEL = "\nName:        ";
constexpr std::string_view LOCATION_LABEL = "\nLocation:    ";
constexpr std::string_view DESCRIPTION_LABEL = "\nDescription: ";
constexpr std::string_view SEASON_LABEL = "\nSeason:      ";
constexpr std::string_view DATE_LABEL = "\nLatest date: ";
constexpr std::size_t LABEL_FIELD = 13;
// The extra 1 is the leading line break: "Location:" has 9 characters and 4 spaces follow, 13 in
// all.
static_assert(NAME_LABEL.size() == LABEL_FIELD + 1 && LOCATION_LABEL.size() == LABEL_FIELD + 1 &&
                  DESCRIPTION_LABEL.size() == LABEL_FIELD + 1 && SEASON_LABEL.size() == LABEL_FIELD + 1 &&
                  DATE_LABEL.size() == LABEL_FIELD + 1,
              "every label fills its field");

// The most a record's display takes: three texts made visible, a season name,
// two numbers, labels and line ends.
constexpr std::size_t SHOWN_MAX = 3 * VISIBLE_GROWTH * TEXT_MAX + 2 * NUMBER_MAX + 6 * (LABEL_FIELD + 1) + 8;
// Labels and line ends are allowed 6 * 14 + 8 = 92 bytes; the five labels take 70, the longest
// season name 6, the slash and last line break 2. The bound holds while no text is longer than
// TEXT_MAX, which fill does not check.
static_assert(SHOWN_MAX <= 4096, "a record's display fits one claim of the writer");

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

// Writes no terminator and checks no room: the caller's claim must cover the text. The returned
// end is where the next piece goes.
char* append(char* to, std::string_view text) {
  std::memcpy(to, text.data(), text.size());
  return to + text.size();
}

char* appendText(char* to, const char* text, const Display& display) {
  return display.terminal ? appendVisible(to, text, display.set) : append(to, text);
}

// The error code is not looked at, so NUMBER_MAX must hold the longest value, -2147483648, which
// has 11 characters.
char* appendNumber(char* to, std::int32_t value) { return std::to_chars(to, to + NUMBER_MAX, value).ptr; }

// A copy of 'text' in a block of its own, exactly its length plus one; null
// when memory cannot be had.
char* copyOf(std::string_view text) {
  // A text is small: should it find no memory, the reserve is given back
  // for it, and the session ends after this step.
  char* const copy = new (std::nothrow) char[text.size() + 1];
  // An empty text still gets a block of one byte, so null stands for failure alone.
  if (copy != nullptr) {
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
  }
  return copy;
}

}  // namespace

// Deleting null does nothing, and the pointers are nulled afterwards, so a second call has no
// effect.
void activityType::release() {
  delete[] title;
  delete[] location;
  delete[] description;
  title = location = description = nullptr;
}

bool activityType::fill(std::string_view newTitle, std::string_view newLocation, char newSeason,
                        std::string_view newDescription, std::int32_t newYear, std::int32_t newMonth) {
  // The copies are made before anything old is freed, so a failure leaves the record unchanged,
  // and the new texts may even be views of the old ones.
  char* const titleCopy = copyOf(newTitle);
  char* const locationCopy = copyOf(newLocation);
  char* const descriptionCopy = copyOf(newDescription);
  if (titleCopy == nullptr || locationCopy == nullptr || descriptionCopy == nullptr) {
    delete[] titleCopy;
    delete[] locationCopy;
    delete[] descriptionCopy;
    return false;
  }
  release();
  title = titleCopy;
  location = locationCopy;
  season = newSeason;
  description = descriptionCopy;
  year = newYear;
  month = newMonth;
  return true;
}

void activityType::show(Writer& out, const Display& display) const {
  char* next = out.claim(SHOWN_MAX);
  next = append(next, NAME_LABEL);
  next = appendText(next, title, display);
  next = append(next, LOCATION_LABEL);
  next = appendText(next, location, display);
  next = append(next, DESCRIPTION_LABEL);
  next = appendText(next, description, display);
  next = append(next, SEASON_LABEL);
  next = append(next, seasonName(season));
  next = append(next, DATE_LABEL);
  // The month comes first here, as in 8/2012, while saveFileEntry writes the year first.
  next = appendNumber(next, month);
  *next++ = '/';
  next = appendNumber(next, year);
  *next++ = '\n';
  out.commit(next);
}

Entry activityType::getInfo(Console& console) {
  // How a question was left unanswered: the input ended, or a cancel gave it
  // up.
  const auto left = [](Reply reply) {
    return reply == Reply::cancelled ? Entry::cancelled : Entry::inputEnded;
  };
  // saveFileEntry writes the texts unescaped, so a separator inside one would read back as the end
  // of a field; hence it is passed to the question.
  const Answer<std::string> newTitle = askText(console, "\nEnter activity title: ", FIELD_SEPARATOR);
  if (!newTitle.answered()) {
    return left(newTitle.reply);
  }
  const Answer<std::string> newLocation = askText(console, "\nEnter activity location: ", FIELD_SEPARATOR);
  if (!newLocation.answered()) {
    return left(newLocation.reply);
  }
  Answer<char> newSeason;
  // Asks again until the letter names a season: 'x' gives an empty name and repeats, 'u' gives
  // summer and ends.
  do {
    newSeason = askLetter(console, "\nEnter activity season: \n(S)pring\nS(u)mmer\n(F)all\n(W)inter\n\n",
                          Recall::earlierAnswers);
    if (!newSeason.answered()) {
      return left(newSeason.reply);
    }
  } while (seasonName(newSeason.value).empty());
  const Answer<std::string> newDescription =
      askText(console, "\nEnter activity description: ", FIELD_SEPARATOR);
  if (!newDescription.answered()) {
    return left(newDescription.reply);
  }
  console.out.write("\nEnter latest date of activity.\n");
  const Answer<std::int32_t> newYear = askNumber(console, "Year (e.g. 2012): \n", INT32_MIN);
  if (!newYear.answered()) {
    return left(newYear.reply);
  }
  const Answer<std::int32_t> newMonth = askNumber(console, "Month (e.g. 8): \n", INT32_MIN);
  if (!newMonth.answered()) {
    return left(newMonth.reply);
  }
  // The record changes only here, once the questions are answered, so leaving earlier keeps its
  // old contents.
  return fill(newTitle.value, newLocation.value, newSeason.value, newDescription.value, newYear.value,
              newMonth.value)
             ? Entry::filled
             : Entry::outOfMemory;
}

Status activityType::loadFileEntry(DatabaseReader& file) {
  RecordFields fields;
  if (Status status = file.readRecord(fields); !status.isOk()) {
    return status;
  }
  // The texts are copied, so the record keeps nothing of the local fields, which go when this call
  // ends.
  if (!fill(fields.title.view(), fields.location.view(), fields.season, fields.description.view(),
            fields.year, fields.month)) {
    return Status::failed(ENOMEM, "out of memory");
  }
  return Status::ok();
}

void activityType::saveFileEntry(Writer& file) const {
  // The line holds title, location, season, description, year and month, with five separators and
  // a line break. The order must stay the one readRecord expects, or saved files no longer load.
  char* next = file.claim(RECORD_LINE_MAX);
  next = append(next, title);
  *next++ = FIELD_SEPARATOR;
  next = append(next, location);
  *next++ = FIELD_SEPARATOR;
  *next++ = season;
  *next++ = FIELD_SEPARATOR;
  next = append(next, description);
  *next++ = FIELD_SEPARATOR;
  next = appendNumber(next, year);
  *next++ = FIELD_SEPARATOR;
  next = appendNumber(next, month);
  *next++ = '\n';
  file.commit(next);
}

// NOLINTEND(cppcoreguidelines-owning-memory)
