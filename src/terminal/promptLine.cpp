#include "terminal/promptLine.h"

#include <string_view>

#include "base/writer.h"

std::string takeUnfinishedLine(Writer& screen) {
  const std::string_view buffered = screen.buffered();
  const std::size_t lineEnd = buffered.rfind('\n');
  const std::size_t start = lineEnd == std::string_view::npos ? 0 : lineEnd + 1;
  std::string line(buffered.substr(start));
  screen.takeBack(line.size());
  if (lineEnd == std::string_view::npos && !screen.atLineStart()) {
    // The line began in bytes already handed on: it cannot be shown whole.
    screen.write(line);
    screen.flush();
    return {};
  }
  screen.flush();
  return line;
}
