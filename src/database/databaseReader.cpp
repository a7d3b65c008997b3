#include "database/databaseReader.h"

#include <charconv>
#include <cstring>

#include "base/numbers.h"
#include "base/utf8.h"

namespace {

constexpr std::size_t QUOTE_MAX = 40;

// The longest line readPlainLine() can take: three texts of INPUT_MAX - 1,
// the season code, two numbers of 11 characters, five bars.
constexpr std::size_t PLAIN_LINE_MAX = 3 * (INPUT_MAX - 1) + 1 + std::size_t{2} * 11 + 5;

// Skips blanks other than the line end, which no field may hold.
void skipFieldBlanks(Reader& in) {
  for (int c = in.peek(); c != '\n' && isBlank(c); c = in.peek()) {
    in.skip();
  }
}

}  // namespace

Status DatabaseReader::readStatus() const {
  if (in_.error() != 0) {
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

namespace {
std::string activities(std::int32_t count) {
  return std::to_string(count) + (count == 1 ? " activity" : " activities");
}
}  // namespace

Status DatabaseReader::fewerLinesThanCount(std::int32_t count, std::int32_t found) const {
  const std::string follow = found == 0   ? "no line follows"
                             : found == 1 ? "1 line follows"
                                          : std::to_string(found) + " lines follow";
  const std::string countLine = std::to_string(countLine_);
  return refusal(countLine_, "the count says " + activities(count) + ", but " + follow,
                 "correct the count on line " + countLine + " or the lines after it");
}

Status DatabaseReader::moreLinesThanCount(std::int32_t count) const {
  const std::string from = std::to_string(line_);
  return refusal(
      countLine_,
      "the count says " + activities(count) + ", but more lines follow, from line " + from + " on",
      "correct the count on line " + std::to_string(countLine_) + " or the lines from line " + from + " on");
}

Status DatabaseReader::missingFields(int position) const {
  return error(std::to_string(FIELDS) + " fields separated by \"|\"",
               std::to_string(position) + (position == 1 ? " field" : " fields"));
}

std::string DatabaseReader::quoteRest(std::string_view taken, bool inField) {
  const auto ends = [inField](int c) { return c == Reader::END || c == '\n' || (inField && c == '|'); };
  if (taken.empty() && ends(in_.peek())) {
    if (in_.peek() == Reader::END) {
      return "the end of the file";
    }
    return inField ? "an empty field" : "an empty line";
  }
  std::string quoted = "\"";
  std::string_view::size_type quotedCount = 0;
  const auto quote = [&quoted, &quotedCount](int c) {
    ++quotedCount;
    if (c >= ' ' && c < 0x7f && c != '"' && c != '\\') {
      quoted.push_back(static_cast<char>(c));
    } else {
      static constexpr std::string_view hexDigits = "0123456789abcdef";
      quoted += "\\x";
      quoted.push_back(hexDigits[static_cast<std::size_t>(c) >> 4U]);
      quoted.push_back(hexDigits[static_cast<std::size_t>(c) & 0xfU]);
    }
  };
  for (const char c : taken) {
    quote(static_cast<unsigned char>(c));
  }
  for (int c = in_.peek(); !ends(c); c = in_.peek()) {
    if (quotedCount == QUOTE_MAX) {
      quoted += "...";
      break;
    }
    in_.skip();
    quote(c);
  }
  return quoted + "\"";
}

std::optional<PlainLine> DatabaseReader::readPlainLine() {
  constexpr int barCount = FIELDS - 1;
  std::string_view buffered = in_.buffered();
  const auto* lineEnd = static_cast<const char*>(std::memchr(buffered.data(), '\n', buffered.size()));
  // A line cut by the end of what was read so far is completed, where the
  // reader keeps what it reads; else it takes the slow way.
  while (lineEnd == nullptr && buffered.size() <= PLAIN_LINE_MAX && in_.extend()) {
    const std::size_t searched = buffered.size();
    buffered = in_.buffered();
    const std::string_view added = buffered.substr(searched);
    lineEnd = static_cast<const char*>(std::memchr(added.data(), '\n', added.size()));
  }
  if (lineEnd == nullptr) {
    return std::nullopt;
  }
  const char* const begin = buffered.data();
  // The first five bars; any further one would stand in the month's field,
  // which then is no plain number.
  std::array<const char*, barCount> bars{};
  const char* next = begin;
  for (const char*& bar : bars) {
    bar = static_cast<const char*>(std::memchr(next, '|', static_cast<std::size_t>(lineEnd - next)));
    if (bar == nullptr) {
      return std::nullopt;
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
  PlainLine line{};
  line.line = text(begin, lineEnd + 1);
  line.kept = in_.keepsBytes();
  line.title = text(begin, bars[0]);
  line.location = text(bars[0] + 1, bars[1]);
  line.description = text(bars[2] + 1, bars[3]);
  line.season = *(bars[1] + 1);
  line.yearText = text(bars[3] + 1, bars[4]);
  line.monthText = text(bars[4] + 1, lineEnd);
  if (line.title.size() >= INPUT_MAX || line.location.size() >= INPUT_MAX ||
      line.description.size() >= INPUT_MAX || bars[2] != bars[1] + 2 || isBlank(line.season) ||
      !number(bars[3] + 1, bars[4], line.year) || !number(bars[4] + 1, lineEnd, line.month)) {
    return std::nullopt;
  }
  in_.skip(static_cast<std::size_t>(lineEnd + 1 - begin));
  ++line_;
  return line;
}

std::string DatabaseReader::signAhead() {
  const int c = in_.peek();
  return c == '-' || c == '+' ? std::string(1, static_cast<char>(c)) : std::string();
}

Status DatabaseReader::readCount(std::int32_t& count) {
  const std::int64_t firstLine = line_;
  bool blanks = false;
  for (int c = in_.peek(); isBlank(c); c = in_.peek()) {
    line_ += c == '\n' ? 1 : 0;
    blanks = true;
    in_.skip();
  }
  if (blanks && in_.peek() == Reader::END) {
    // Named at the first line: the line after the last line end, where the
    // count was looked for, is none the user can see.
    return refusal(firstLine, "expected the number of entries, found only blank lines",
                   "correct line " + std::to_string(firstLine));
  }
  countLine_ = line_;
  const std::string sign = signAhead();
  const Integer integer = readInteger(in_);
  switch (integer.kind) {
    case Integer::Kind::noDigits:
      return error("the number of entries", quoteRest(sign, false));
    case Integer::Kind::outOfRange:
      return error("a number of entries from 0 to 2147483647", "one outside that range");
    case Integer::Kind::number:
      break;
  }
  if (integer.value < 0) {
    return error("a number of entries from 0 to 2147483647", std::to_string(integer.value));
  }
  switch (discardThrough('\n')) {
    case Rest::delimiter:
    case Rest::fileEnd:
      count = integer.value;
      return readStatus();
    case Rest::lineEnd:
    case Rest::tooLong:
      break;
  }
  return error("the end of the count line", "more than 100 further characters");
}

Status DatabaseReader::readText(int position, std::string_view name, TextField& text) {
  constexpr std::size_t kept = INPUT_MAX - 1;
  std::size_t length = 0;
  int firstCut = '|';
  for (;;) {
    const int c = in_.peek();
    if (c == '|') {
      break;
    }
    if (c == '\n' || c == Reader::END) {
      return missingFields(position);
    }
    if (length == FIELD_MAX) {
      // Refused without reading on: a crafted file can make a field of
      // gigabytes.
      return error("a " + std::string(name) + " of at most " + std::to_string(FIELD_MAX) + " characters",
                   "more");
    }
    if (length < kept) {
      text.characters_[length] = static_cast<char>(c);
    } else if (length == kept) {
      firstCut = c;
    }
    ++length;
    in_.skip();
  }
  in_.skip();
  text.length_ = std::min(length, kept);
  text.length_ = keepWholeCharacters(text.view(), firstCut);
  return Status::ok();
}

Status DatabaseReader::readSeason(char& season) {
  constexpr int position = 3;
  const bool blank = isBlank(in_.peek()) && in_.peek() != '\n';
  skipFieldBlanks(in_);
  const int code = in_.peek();
  if (code == '|') {
    return error("a season code", blank ? "a blank field" : "an empty field");
  }
  if (code == '\n' || code == Reader::END) {
    return missingFields(position);
  }
  in_.skip();
  switch (discardThrough('|')) {
    case Rest::delimiter:
      season = static_cast<char>(code);
      return Status::ok();
    case Rest::lineEnd:
    case Rest::fileEnd:
      return missingFields(position);
    case Rest::tooLong:
      break;
  }
  return error("at most 100 characters after the season code", "more than 100");
}

Status DatabaseReader::readNumber(int position, std::string_view name, std::int32_t& value) {
  const bool last = position == FIELDS;
  skipFieldBlanks(in_);
  const int first = in_.peek();
  if (!last && (first == '\n' || first == Reader::END)) {
    return missingFields(position);
  }
  const std::string sign = signAhead();
  const Integer integer = readInteger(in_);
  switch (integer.kind) {
    case Integer::Kind::noDigits:
      return error(std::string("a ") + std::string(name), quoteRest(sign, true));
    case Integer::Kind::outOfRange:
      return error("a " + std::string(name) + " from -2147483648 to 2147483647", "one outside that range");
    case Integer::Kind::number:
      break;
  }
  switch (discardThrough(last ? '\n' : '|')) {
    case Rest::delimiter:
      value = integer.value;
      return Status::ok();
    case Rest::fileEnd:
      if (last) {
        value = integer.value;
        return readStatus();
      }
      return missingFields(position);
    case Rest::lineEnd:
      return missingFields(position);
    case Rest::tooLong:
      break;
  }
  if (last) {
    return error("the end of the line after the " + std::string(name), "more than 100 further characters");
  }
  return error("at most 100 characters after the " + std::string(name), "more than 100");
}

DatabaseReader::Rest DatabaseReader::discardThrough(int delimiter) {
  for (std::size_t removed = 0; removed <= DISCARD_MAX; ++removed) {
    const int c = in_.peek();
    if (c == Reader::END) {
      // A last line without its line end ends all the same.
      line_ += delimiter == '\n' ? 1 : 0;
      return Rest::fileEnd;
    }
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

bool DatabaseReader::onlyBlanksLeft() {
  for (int c = in_.peek(); isBlank(c); c = in_.peek()) {
    line_ += c == '\n' ? 1 : 0;
    in_.skip();
  }
  return in_.peek() == Reader::END;
}
