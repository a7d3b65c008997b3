#include "base/reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/memory.h"
#include "base/writer.h"

namespace {
constexpr std::size_t BLOCK_SIZE = std::size_t{1} << 18;
}  // namespace

Reader::Reader(int fd, Writer* tie, InputWait wait) : fd_(fd), tie_(tie), wait_(wait) {
  // Made now, so that what the session needs is taken before it starts.
  if (!ownBuffer()) {
    ended_ = true;
  }
}

Reader::Reader(int fd, char* block, std::size_t capacity)
    : fd_(fd), block_(block), capacity_(capacity), keeping_(true) {}

Reader::Reader(std::string_view bytes, std::size_t blockSize) : memory_(bytes), blockSize_(blockSize) {}

Reader::Reader(LineSource lines) : lines_(std::move(lines)) {}

Reader::~Reader() = default;

bool Reader::ownBuffer() {
  own_ = bufferForOverwrite(BLOCK_SIZE);
  block_ = own_.get();
  capacity_ = BLOCK_SIZE;
  error_ = own_ ? 0 : ENOMEM;
  return own_ != nullptr;
}

int Reader::refill() {
  if (ended_) {
    return END;
  }
  std::string_view bytes;
  InputState state = InputState::ready;
  if (lines_) {
    const SourcedLine line = lines_();
    bytes = line.text;
    error_ = line.error;
    state = line.state;
  } else if (fd_ < 0) {
    bytes = memory_.substr(0, blockSize_);
    memory_.remove_prefix(bytes.size());
  } else {
    if (tie_ != nullptr) {
      tie_->flush();
    }
    bytes = readDescriptor(state);
  }
  if (bytes.empty()) {
    ended_ = true;
    cancelled_ = state == InputState::cancelled;
    return END;
  }
  next_ = bytes.data();
  end_ = next_ + bytes.size();
  return static_cast<unsigned char>(*next_);
}

std::string_view Reader::readDescriptor(InputState& state) {
  if (keeping_ && kept_ == capacity_) {
    // The block is full: the file is larger than it, or has grown since its
    // size was taken.
    keeping_ = false;
    if (!ownBuffer()) {
      return {};
    }
  }
  // Growing reads into the block: a bad file is found out after a small one,
  // a good one is read in a few large ones.
  const std::size_t at = keeping_ ? kept_ : 0;
  const std::size_t count = keeping_ ? std::min(capacity_ - kept_, std::max(BLOCK_SIZE, kept_)) : capacity_;
  const ssize_t got = readInto(block_ + at, count, state);
  if (got <= 0) {
    return {};
  }
  kept_ += keeping_ ? static_cast<std::size_t>(got) : 0;
  return {block_ + at, static_cast<std::size_t>(got)};
}

ssize_t Reader::readInto(char* bytes, std::size_t count, InputState& state) {
  for (;;) {
    state = wait_ != nullptr ? wait_(fd_) : InputState::ready;
    if (state != InputState::ready) {
      return 0;
    }
    const ssize_t got = ::read(fd_, bytes, count);
    if (got > 0) {
      return got;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_ != nullptr) {
      // The input can be gone since the wait: a terminal drops what was
      // typed at Ctrl-C.
      continue;
    }
    if (got == 0 || errno != EINTR) {
      // The end is final: a terminal can deliver more after an end of file,
      // but the program has already acted on the end by then.
      error_ = got == 0 ? 0 : errno;
      return 0;
    }
  }
}
