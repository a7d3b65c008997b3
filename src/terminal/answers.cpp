#include "terminal/answers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/utf8.h"
#include "common.h"
#include "terminal/lineEditor.h"

void discardLine(Reader& in) {
  // Block by block: a line of any length passes through the reader's buffer
  // and costs no memory of its own.
  for (std::string_view block = in.buffered(); !block.empty(); block = in.buffered()) {
    const void* lineEnd = std::memchr(block.data(), '\n', block.size());
    if (lineEnd != nullptr) {
      in.skip(static_cast<std::size_t>(static_cast<const char*>(lineEnd) - block.data()) + 1);
      return;
    }
    in.skip(block.size());
  }
}

std::optional<std::string> readTextAnswer(Reader& in) {
  if (in.peek() == Reader::END) {
    return std::nullopt;
  }
  std::string text;
  int next = in.peek();
  for (; next != '\n' && next != Reader::END && text.size() < INPUT_MAX - 1; next = in.peek()) {
    text.push_back(static_cast<char>(next));
    in.skip();
  }
  if (next == '\n' && !text.empty() && text.back() == '\r') {
    text.pop_back();
  }
  text.resize(keepWholeCharacters(text, next));
  discardLine(in);
  // A text is kept zero-terminated, so a zero byte would end it there: left
  // out, as the line editor leaves it out of what is typed.
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  return text;
}

namespace {

// Skips white space; false when the input ends first.
bool skipBlanks(Reader& in) {
  for (int c = in.peek(); c != Reader::END; c = in.peek()) {
    if (!isBlank(c)) {
      return true;
    }
    in.skip();
  }
  return false;
}

}  // namespace

std::optional<char> readLetterAnswer(Reader& in) {
  if (!skipBlanks(in)) {
    return std::nullopt;
  }
  const int c = in.get();
  discardLine(in);
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

NumberAnswer readNumberAnswer(Reader& in) {
  if (!skipBlanks(in)) {
    return {NumberAnswer::Kind::ended, 0};
  }
  const Integer integer = readInteger(in);
  discardLine(in);
  switch (integer.kind) {
    case Integer::Kind::number:
      return {NumberAnswer::Kind::number, integer.value};
    case Integer::Kind::noDigits:
      return {NumberAnswer::Kind::noDigits, 0};
    case Integer::Kind::outOfRange:
      break;
  }
  return {NumberAnswer::Kind::outOfRange, 0};
}

namespace {

// Writes 'prompt', and tells the line editor, if any, that the next lines
// answer it, with at most 'longest' bytes shown and kept.
void ask(Console& console, std::string_view prompt, std::size_t longest = SIZE_MAX,
         Recall recall = Recall::earlierAnswers) {
  console.out.write(prompt);
  if (console.editor != nullptr) {
    console.editor->ask(prompt, longest, recall == Recall::earlierAnswers);
  }
}

}  // namespace

// A cancel may interrupt the input anywhere in an answer (Reader::takeCancel):
// what was read of it is dropped with the question.

Answer<char> askLetter(Console& console, std::string_view prompt, Recall recall) {
  ask(console, prompt, SIZE_MAX, recall);
  const std::optional<char> letter = readLetterAnswer(console.in);
  if (console.in.takeCancel()) {
    return {Reply::cancelled, 0};
  }
  if (!letter) {
    return {Reply::ended, 0};
  }
  return {Reply::answered, *letter};
}

Answer<std::int32_t> askNumber(Console& console, std::string_view prompt, std::int32_t minimum) {
  for (;;) {
    ask(console, prompt);
    const NumberAnswer answer = readNumberAnswer(console.in);
    if (console.in.takeCancel()) {
      return {Reply::cancelled, 0};
    }
    if (answer.kind == NumberAnswer::Kind::ended) {
      return {Reply::ended, 0};
    }
    if (answer.kind == NumberAnswer::Kind::number && answer.value >= minimum) {
      return {Reply::answered, answer.value};
    }
    console.out.write("Please enter a whole number from ");
    console.out.writeInt(minimum);
    console.out.write(" to ");
    console.out.writeInt(INT32_MAX);
    console.out.write(".\n");
  }
}

Answer<std::string> askText(Console& console, std::string_view prompt, char refused) {
  for (;;) {
    ask(console, prompt, INPUT_MAX - 1);
    std::optional<std::string> text = readTextAnswer(console.in);
    if (console.in.takeCancel()) {
      return {Reply::cancelled, {}};
    }
    if (!text) {
      return {Reply::ended, {}};
    }
    if (text->find(refused) == std::string::npos) {
      return {Reply::answered, std::move(*text)};
    }
    console.out.write("The character \"");
    console.out.put(refused);
    console.out.write("\" cannot be used.\n");
  }
}
