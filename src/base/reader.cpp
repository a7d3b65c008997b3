#include "base/reader.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/stopSignals.h"
#include "base/writer.h"

namespace {
constexpr std::size_t BLOCK_SIZE = std::size_t{1} << 18;
}  // namespace

Reader::Reader(int fd, Writer* tie, Signals signals)
    : fd_(fd), tie_(tie), signals_(signals), buffer_(std::make_unique<char[]>(BLOCK_SIZE)) {
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    sizeHint_ = static_cast<std::size_t>(status.st_size);
  }
}

Reader::Reader(int fd, char* block, std::size_t capacity)
    : fd_(fd), block_(block), capacity_(capacity), keeping_(true) {
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    sizeHint_ = static_cast<std::size_t>(status.st_size);
  }
}

ssize_t Reader::readIntoBlock() {
  // Growing reads: a bad file is found out after a small one, a good one is
  // read in a few large ones.
  const std::size_t count = std::min(capacity_ - kept_, std::max(BLOCK_SIZE, kept_));
  for (;;) {
    const ssize_t got = ::read(fd_, block_ + kept_, count);
    if (got >= 0 || errno != EINTR) {
      if (got > 0) {
        kept_ += static_cast<std::size_t>(got);
      }
      return got;
    }
  }
}

bool Reader::extend() {
  if (!keeping_ || fd_ < 0 || kept_ == capacity_ || end_ != block_ + kept_) {
    return false;
  }
  const ssize_t got = readIntoBlock();
  if (got <= 0) {
    // Found out again by the next refill.
    return false;
  }
  end_ += got;
  return true;
}

Reader::Reader(std::string_view bytes, std::size_t blockSize)
    : memory_(bytes), blockSize_(blockSize), sizeHint_(bytes.size()) {}

Reader::Reader(LineSource lines) : lines_(std::move(lines)) {}

int Reader::refill() {
  if (lines_) {
    return refillFromLines();
  }
  if (fd_ < 0) {
    return refillFromMemory();
  }
  if (tie_ != nullptr) {
    tie_->flush();
  }
  if (keeping_) {
    if (kept_ < capacity_) {
      return refillIntoBlock();
    }
    // The block is full: the file is larger than the block, or has grown
    // since its size was taken.
    keeping_ = false;
  }
  return refillFromDescriptor();
}

int Reader::end(int error) {
  error_ = error;
  fd_ = -1;
  ended_ = true;
  return END;
}

int Reader::refillFromLines() {
  const std::optional<std::string_view> line = lines_();
  if (!line && cancelPending()) {
    // The line was given up to Ctrl-C; the input goes on.
    throw Cancelled{};
  }
  if (!line || line->empty()) {
    lines_ = nullptr;
    ended_ = true;
    return END;
  }
  next_ = line->data();
  end_ = next_ + line->size();
  return static_cast<unsigned char>(*next_);
}

int Reader::refillFromMemory() {
  if (memory_.empty()) {
    ended_ = true;
    return END;
  }
  const std::size_t count = std::min(blockSize_, memory_.size());
  next_ = memory_.data();
  end_ = next_ + count;
  memory_.remove_prefix(count);
  return static_cast<unsigned char>(*next_);
}

int Reader::refillIntoBlock() {
  const ssize_t got = readIntoBlock();
  if (got <= 0) {
    return end(got < 0 ? errno : 0);
  }
  next_ = block_ + kept_ - got;
  end_ = block_ + kept_;
  return static_cast<unsigned char>(*next_);
}

int Reader::refillFromDescriptor() {
  if (!buffer_) {
    buffer_ = std::make_unique<char[]>(BLOCK_SIZE);
  }
  for (;;) {
    if (signals_ == Signals::stop && !waitLettingSignalsIn(fd_, POLLIN)) {
      if (cancelPending()) {
        // What was typed of the line is gone (the terminal drops it at
        // Ctrl-C); the input goes on.
        throw Cancelled{};
      }
      return end(0);
    }
    const ssize_t count = ::read(fd_, buffer_.get(), BLOCK_SIZE);
    if (count > 0) {
      next_ = buffer_.get();
      end_ = next_ + count;
      return static_cast<unsigned char>(*next_);
    }
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (signals_ == Signals::stop) {
        // Gone since the wait (a terminal drops what was typed at Ctrl-C):
        // wait again, letting the signals in.
        continue;
      }
      // A descriptor left non-blocking by whoever started the program: wait
      // for input as a blocking one would.
      pollfd ready{fd_, POLLIN, 0};
      ::poll(&ready, 1, -1);
      continue;
    }
    if (count == 0 || errno != EINTR) {
      // The end is final: a terminal can deliver more after an end of file,
      // but the program has already acted on the end by then.
      return end(count == 0 ? 0 : errno);
    }
  }
}
