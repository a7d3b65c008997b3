#include "base/writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <utility>

#include "base/memory.h"

namespace {
constexpr std::size_t WRITE_PIECE = std::size_t{256} << 10;
}  // namespace

Writer::Writer(int fd, std::size_t bufferSize)
    : fd_(fd), owned_(bufferForOverwrite(bufferSize)), buffer_(owned_.get()), size_(bufferSize) {
  if (buffer_ == nullptr) {
    // A writer without its buffer fails as a write would: what it is given
    // is dropped, through a buffer of its own that claim() may fill.
    error_ = ENOMEM;
    buffer_ = spare_.data();
    size_ = spare_.size();
  }
}

Writer::Writer(int fd, char* buffer, std::size_t size) : fd_(fd), buffer_(buffer), size_(size) {}

void Writer::writeInt(std::int32_t value) {
  std::array<char, 16> digits{};
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  write(std::string_view(digits.data(), static_cast<std::size_t>(result.ptr - digits.data())));
}

void Writer::fill(char c, std::size_t count) {
  while (count > 0) {
    if (used_ == size_) {
      drain();
    }
    const std::size_t n = std::min(count, size_ - used_);
    std::memset(buffer_ + used_, c, n);
    used_ += n;
    count -= n;
  }
}

void Writer::write(std::string_view text) {
  while (!text.empty()) {
    if (used_ == size_) {
      drain();
    }
    const std::size_t n = std::min(text.size(), size_ - used_);
    std::memcpy(buffer_ + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
}

void Writer::drain() {
  const std::size_t count = std::exchange(used_, 0);
  if (error_ != 0) {
    return;
  }
  if (fd_ < 0) {
    if (count > 0) {
      atLineStart_ = buffer_[count - 1] == '\n';
    }
    memory_.append(buffer_, count);
    return;
  }
  send(buffer_, count);
}

void Writer::waitWith(OutputWait wait, void* context) {
  wait_ = wait;
  waitContext_ = context;
  struct stat status {};
  smallPieces_ = ::isatty(fd_) != 0 ||
                 (::fstat(fd_, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)));
}

void Writer::send(const char* next, std::size_t left) {
  while (left > 0) {
    const InputState waited = wait_ != nullptr ? wait_(fd_, waitContext_) : InputState::ready;
    if (waited == InputState::cancelled) {
      return;
    }
    if (waited == InputState::ended) {
      stopped_ = true;
      error_ = EINTR;
      return;
    }
    // Large blocks go in pieces: the kernel takes those much faster than one
    // write of many megabytes. Once poll() has said so, a pipe takes a piece
    // of PIPE_BUF without waiting.
    const ssize_t written =
        ::write(fd_, next, std::min(left, smallPieces_ ? std::size_t{PIPE_BUF} : WRITE_PIECE));
    if (written < 0) {
      // A descriptor left non-blocking, as the terminal opened again is, is
      // waited for again.
      if (errno == EINTR || ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_ != nullptr)) {
        continue;
      }
      error_ = errno;
      return;
    }
    // Only what the descriptor took counts: a cancel can drop the rest of a
    // listing in the middle of a line.
    if (written > 0) {
      atLineStart_ = next[written - 1] == '\n';
    }
    next += written;
    left -= static_cast<std::size_t>(written);
  }
}

bool Writer::flush() {
  drain();
  return error_ == 0;
}

const std::string& Writer::text() {
  drain();
  return memory_;
}
