/*
 * Reads database text from a Reader one field at a time, and turns the first fault into a Status
 * that names the line, what was expected and what was found. readCount() has to come first: it
 * notes the line of the count and starts the saved size, to which readRecord() then adds each
 * record. Each field's reader also consumes the delimiter after it, so the next one starts at its
 * own field. line_ moves on as line ends are consumed, which is why messages are built before
 * reading past the faulty line. The count and the lines that follow are compared by the caller,
 * with onlyBlanksLeft() and the two messages about too few or too many lines.
 */
#include "database/databaseReader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "base/numbers.h"
#include "base/utf8.h"
#include "terminal/safeDisplay.h"

namespace {

// Counted in bytes of the raw text, before it is made visible for the message.
constexpr std::size_t QUOTE_MAX = 40;

// How many characters a save writes for 'value'.
std::size_t digitsOf(std::int32_t value) {
  // A minus sign counts as well: -12 takes 3.
  std::array<char, NUMBER_MAX> digits{};
  return static_cast<std::size_t>(std::to_chars(digits.begin(), digits.end(), value).ptr - digits.begin());
}

// Skips blanks other than the line end, which no field may hold.
void skipFieldBlanks(Reader& in) {
  // Stopping at the line end lets the caller report a line with too few fields, instead of running
  // on into the next record.
  for (int c = in.peek(); c != '\n' && isBlank(c); c = in.peek()) {
    in.skip();
  }
}

}  // namespace

// The reader's END can stand for a failed read as well as for the end of the file; this tells the
// two apart.
Status DatabaseReader::readStatus() const {
  if (in_.error() != 0) {
    if (in_.error() == ENOMEM) {
      // The reader found no memory for its buffer: nothing wrong with the file.
      return Status::failed(ENOMEM, "out of memory");
    }
    return Status::failed(in_.error(), fileName_ + ": cannot read: " + std::strerror(in_.error()));
  }
  return Status::ok();
}

Status DatabaseReader::refusal(std::int64_t line, std::string_view what, std::string_view remedy) const {
  if (in_.error() != 0) {
    // What seemed to be missing was never read.
    return readStatus();
  }
  std::string message = fileName_ + ":" + std::to_string(line) + ": ";
  message += what;
  message += "; " + fileName_ + " was left as it is: ";
  message += remedy;
  return Status::refused(std::move(message));
}

Status DatabaseReader::error(std::string_view expected, std::string_view found) const {
  std::string what = "expected ";
  what += expected;
  what += ", found ";
  what += found;
  return refusal(line_, what, "correct line " + std::to_string(line_));
}

// Points at countLine_ and not line_, which has moved on to the records by the time the count
// proves wrong.
Status DatabaseReader::countRefusal(std::int32_t count, std::string_view but, std::string_view lines) const {
  std::string what = "the count says " + std::to_string(count) + (count == 1 ? " activity" : " activities");
  what += ", but ";
  what += but;
  std::string remedy = "correct the count on line " + std::to_string(countLine_) + " or the lines ";
  remedy += lines;
  return refusal(countLine_, what, remedy);
}

// For a count of 3 and one line found: "the count says 3 activities, but 1 line follows".
Status DatabaseReader::fewerLinesThanCount(std::int32_t count, std::int32_t found) const {
  const std::string follow = found == 0   ? "no line follows"
                             : found == 1 ? "1 line follows"
                                          : std::to_string(found) + " lines follow";
  return countRefusal(count, follow, "after it");
}

// line_ must stand on the first surplus line here; onlyBlanksLeft() moves it there over blank
// lines.
Status DatabaseReader::moreLinesThanCount(std::int32_t count) const {
  const std::string from = "from line " + std::to_string(line_) + " on";
  return countRefusal(count, "more lines follow, " + from, from);
}

// 'position' is the field in which the line ended, and that field counts as found: "A|B" ends in
// field 2 and is reported as 2 fields.
Status DatabaseReader::missingFields(int position) const {
  return error(std::to_string(FIELD_COUNT) + " fields separated by \"" + FIELD_SEPARATOR + "\"",
               std::to_string(position) + (position == 1 ? " field" : " fields"));
}

// 'taken' is what the caller has already consumed of the faulty text; the rest is consumed here,
// up to but not including the end of the field or line.
std::string DatabaseReader::quoteRest(std::string_view taken, bool inField) {
  const auto ends = [inField](int c) {
    return c == Reader::END || c == '\n' || (inField && c == FIELD_SEPARATOR);
  };
  if (taken.empty() && ends(in_.peek())) {
    if (in_.peek() == Reader::END) {
      return "the end of the file";
    }
    return inField ? "an empty field" : "an empty line";
  }
  std::string raw(taken.substr(0, QUOTE_MAX));
  bool cut = taken.size() > QUOTE_MAX;
  for (int c = in_.peek(); !ends(c) && !cut; c = in_.peek()) {
    // Reached only when another character is waiting, so a text of exactly 40 bytes is quoted
    // whole and one of 41 gets the dots.
    if (raw.size() == QUOTE_MAX) {
      cut = true;
      break;
    }
    in_.skip();
    raw.push_back(static_cast<char>(c));
  }
  return "\"" + shownInMessage(raw) + (cut ? "...\"" : "\"");
}

Status DatabaseReader::readRecord(RecordFields& record) {
  Status status = readText(1, "title", record.title);
  if (status.isOk()) {
    status = readText(2, "location", record.location);
  }
  if (status.isOk()) {
    status = readSeason(record.season);
  }
  if (status.isOk()) {
    status = readText(4, "description", record.description);
  }
  if (status.isOk()) {
    status = readNumber(5, "year", INT32_MIN, record.year);
  }
  if (status.isOk()) {
    status = readNumber(6, "month", INT32_MIN, record.month);
  }
  // For "A|B|s|C|1|2" this adds 1 + 1 + 1 + 7 + 1 + 1 = 12 bytes, line end included. The lengths
  // are those of the texts as kept, after any cut.
  if (status.isOk()) {
    // Five separators, the season code and the line end.
    savedSize_ += record.title.length_ + record.location.length_ + record.description.length_ + 7 +
                  digitsOf(record.year) + digitsOf(record.month);
  }
  return status;
}

Status DatabaseReader::readCount(std::int32_t& count) {
  // Some editors start a UTF-8 file with a byte-order mark: it is no part of
  // the count, and the save writes the file without it.
  static constexpr std::string_view byteOrderMark = "\xef\xbb\xbf";
  std::string markTaken;
  for (const char c : byteOrderMark) {
    // peek() gives byte values from 0 up, while a plain char may be negative for these bytes;
    // without the cast the mark might never match.
    if (in_.peek() != static_cast<unsigned char>(c)) {
      break;
    }
    markTaken.push_back(c);
    in_.skip();
  }
  if (markTaken.size() == byteOrderMark.size()) {
    byteOrderMarkDropped_ = true;
  } else if (!markTaken.empty()) {
    // Part of a mark cannot start a number. Its bytes are already consumed, so they are passed on
    // to be quoted.
    return error("the number of entries", quoteRest(markTaken, false));
  }
  const std::int64_t firstLine = line_;
  bool blanks = false;
  for (int c = in_.peek(); isBlank(c); c = in_.peek()) {
    line_ += c == '\n' ? 1 : 0;
    blanks = true;
    in_.skip();
  }
  // A file without even a blank goes on to readNumber(), which reports the end of the file.
  if (blanks && in_.peek() == Reader::END) {
    // Named at the first line: the line after the last line end, where the
    // count was looked for, is none the user can see.
    line_ = firstLine;
    return error("the number of entries", "only blank lines");
  }
  // Noted before the number is read, since reading the count line to its end moves line_ on.
  countLine_ = line_;
  if (Status status = readNumber(0, "number of entries", 0, count); !status.isOk()) {
    return status;
  }
  // The digits and the line end: a count of 12 takes 3 bytes. This sets the sum afresh, and
  // readRecord() adds to it.
  savedSize_ = digitsOf(count) + 1;
  return Status::ok();
}

// Keeps the first TEXT_MAX bytes of the field and drops the rest, but counts the whole length so
// that an overlong field is refused.
Status DatabaseReader::readText(int position, std::string_view name, TextField& text) {
  constexpr std::size_t kept = TEXT_MAX;
  std::size_t length = 0;
  // The first byte that did not fit, from which keepWholeCharacters() can tell whether the cut
  // split a UTF-8 character. A separator stands for a text that was not cut.
  int firstCut = FIELD_SEPARATOR;
  bool zeroByte = false;
  for (;;) {
    const std::string_view at = in_.buffered();
    const int c = at.empty() ? Reader::END : static_cast<unsigned char>(at.front());
    if (c == FIELD_SEPARATOR) {
      break;
    }
    if (c == '\n' || c == Reader::END) {
      // An empty line passes as blank too. A field longer than what is kept cannot be judged here,
      // as its tail was not stored.
      if (position == 1 && c == '\n' && length <= kept &&
          std::all_of(text.characters_.begin(), text.characters_.begin() + length, isBlank)) {
        // Often left by an editor, and read as a record of one field it
        // would be hard to recognise.
        return refusal(line_, "a blank line between records", "remove line " + std::to_string(line_));
      }
      return missingFields(position);
    }
    // The separator is looked for first, so a field of exactly FIELD_MAX bytes is still accepted.
    if (length == FIELD_MAX) {
      // Refused without reading on: a crafted file can make a field of
      // gigabytes.
      return error("a " + std::string(name) + " of at most " + std::to_string(FIELD_MAX) + " characters",
                   "more");
    }
    // What is at hand of the field, taken at once: a large file is read fast.
    std::string_view part = at.substr(0, FIELD_MAX - length);
    // The line end is looked for only before the separator, which is near.
    part = part.substr(0, part.find(FIELD_SEPARATOR));
    part = part.substr(0, part.find('\n'));
    zeroByte = zeroByte || part.find('\0') != std::string_view::npos;
    if (length < kept) {
      part.copy(&text.characters_[length], kept - length);
    }
    // True at most once, for the part that crosses the limit: were 10 bytes kept, with 8 read and
    // a part of 5, part[2] would be the 11th byte.
    if (length <= kept && length + part.size() > kept) {
      firstCut = static_cast<unsigned char>(part[kept - length]);
    }
    length += part.size();
    in_.skip(part.size());
  }
  if (zeroByte) {
    // A text ends at its first zero byte: what follows it would be lost.
    return error("a " + std::string(name) + " without a zero byte", "one");
  }
  in_.skip();
  text.length_ = std::min(length, kept);
  text.length_ = keepWholeCharacters(text.view(), firstCut);
  return Status::ok();
}

Status DatabaseReader::readSeason(char& season) {
  constexpr int position = 3;
  // Remembered only for the wording of the message, as the blanks are gone once skipped.
  const bool blank = isBlank(in_.peek()) && in_.peek() != '\n';
  skipFieldBlanks(in_);
  const int code = in_.peek();
  if (code == FIELD_SEPARATOR) {
    return error("a season code", blank ? "a blank field" : "an empty field");
  }
  if (code == '\n' || code == Reader::END) {
    return missingFields(position);
  }
  in_.skip();
  season = static_cast<char>(code);
  // Only the first character counts: "summer|" gives 's', and the rest is discarded up to the
  // separator.
  return endField(position, "the season code");
}

Status DatabaseReader::readNumber(int position, std::string_view name, std::int32_t least,
                                  std::int32_t& value) {
  const bool inField = position != 0;
  if (inField) {
    skipFieldBlanks(in_);
    const int first = in_.peek();
    // A line that ends where the last field should start has all its separators, so it is reported
    // as lacking the number and not as lacking fields.
    if (position != FIELD_COUNT && (first == '\n' || first == Reader::END)) {
      return missingFields(position);
    }
  }
  // The sign that the number is about to take, if any, to quote it later.
  const int c = in_.peek();
  const std::string sign = c == '-' || c == '+' ? std::string(1, static_cast<char>(c)) : std::string();
  const Integer integer = readInteger(in_);
  const std::string range =
      "a " + std::string(name) + " from " + std::to_string(least) + " to " + std::to_string(INT32_MAX);
  switch (integer.kind) {
    case Integer::Kind::noDigits:
      return error((inField ? "a " : "the ") + std::string(name), quoteRest(sign, inField));
    case Integer::Kind::outOfRange:
      return error(range, "one outside that range");
    case Integer::Kind::number:
      break;
  }
  // Matters for the count, whose least is 0; year and month pass INT32_MIN, which no value is
  // below.
  if (integer.value < least) {
    return error(range, std::to_string(integer.value));
  }
  const std::string subject = !inField                  ? std::string("the count line")
                              : position == FIELD_COUNT ? "the line after the " + std::string(name)
                                                        : "the " + std::string(name);
  Status status = endField(position, subject);
  // The caller's value is untouched unless the field also ended properly.
  if (status.isOk()) {
    value = integer.value;
  }
  return status;
}

Status DatabaseReader::endField(int position, std::string_view subject) {
  const bool last = position == 0 || position == FIELD_COUNT;
  switch (discardThrough(last ? '\n' : FIELD_SEPARATOR)) {
    case Rest::delimiter:
      return Status::ok();
    case Rest::fileEnd:
      // The last line may lack its line end, but only if the file really ended there and the read
      // did not fail.
      return last ? readStatus() : missingFields(position);
    case Rest::lineEnd:
      return missingFields(position);
    case Rest::tooLong:
      break;
  }
  const std::string most = std::to_string(DISCARD_MAX);
  if (last) {
    return error("the end of " + std::string(subject), "more than " + most + " further characters");
  }
  return error("at most " + most + " characters after " + std::string(subject), "more than " + most);
}

DatabaseReader::Rest DatabaseReader::discardThrough(int delimiter) {
  // Allows DISCARD_MAX characters and then the delimiter, hence the <=; the limit keeps a huge
  // line from being read through.
  for (std::size_t removed = 0; removed <= DISCARD_MAX; ++removed) {
    const int c = in_.peek();
    if (c == Reader::END) {
      // A last line without its line end ends all the same.
      line_ += delimiter == '\n' ? 1 : 0;
      return Rest::fileEnd;
    }
    // Left unread, so that line_ still names the line that is short of fields.
    if (c == '\n' && delimiter != '\n') {
      return Rest::lineEnd;
    }
    in_.skip();
    if (c == delimiter) {
      line_ += c == '\n' ? 1 : 0;
      return Rest::delimiter;
    }
  }
  return Rest::tooLong;
}

// When false, line_ is the line of the first character that is not blank. A failed read may look
// like the end here, which readStatus() tells.
bool DatabaseReader::onlyBlanksLeft() {
  for (int c = in_.peek(); isBlank(c); c = in_.peek()) {
    line_ += c == '\n' ? 1 : 0;
    in_.skip();
  }
  return in_.peek() == Reader::END;
}
