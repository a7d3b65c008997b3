#include "terminal/typedAhead.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "signals/cancel.h"
#include "terminal/keys.h"

namespace {

// A line end typed as a character (Ctrl-V Enter) is dropped, as in what the
// editor hands on; so is a zero byte.
std::string withoutLineEnds(std::string text) {
  text.erase(std::remove_if(text.begin(), text.end(),
                            [](char byte) { return byte == '\r' || byte == '\n' || byte == '\0'; }),
             text.end());
  return text;
}

}  // namespace

std::string TypedAhead::take(const Read& read) {
  // Every line waiting is taken now: once the editor has taken the terminal
  // out of line mode, the next time line mode comes back the system would
  // merge what is left into one line, a Ctrl-D in it becoming a zero byte.
  for (;;) {
    std::optional<std::string> piece = read();
    if (!piece) {
      return {};
    }
    if (piece->empty()) {
      ended_ = true;
      return {};
    }
    if (piece->back() != '\n' || piece->find('\n') != piece->size() - 1) {
      // What was typed while the editor had the terminal, merged into one
      // piece as line mode came back, its Enters as line ends within it; or
      // a line handed on without its end (Ctrl-D). Keys, like whatever
      // follows them.
      return *std::move(piece);
    }
    piece->pop_back();
    lines_.push_back(withoutLineEnds(*std::move(piece)));
  }
}

std::string TypedAhead::nextLine(std::size_t longest) {
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  if (line.size() <= longest) {
    return line;
  }
  std::wstring kept;
  std::size_t size = 0;
  for (const wchar_t character : charactersOf(line)) {
    size += bytesOf(std::wstring_view(&character, 1)).size();
    if (size > longest) {
      break;
    }
    kept += character;
  }
  return bytesOf(kept);
}

void TypedAhead::forgetCancelled() {
  if (cancelsSoFar() != cancelsAtTake_) {
    lines_.clear();
  }
  cancelsAtTake_ = cancelsSoFar();
}

std::optional<std::string> readWaiting(int fd) {
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0 || (ready.revents & POLLIN) == 0) {
      return std::nullopt;
    }
    std::array<char, 4096> bytes{};
    const ssize_t count = ::read(fd, bytes.data(), bytes.size());
    if (count >= 0) {
      return std::string(bytes.data(), static_cast<std::size_t>(count));
    }
    if (errno != EINTR) {
      return std::nullopt;
    }
  }
}
