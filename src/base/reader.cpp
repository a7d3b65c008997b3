#include "base/reader.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/buffer.h"
#include "base/writer.h"

namespace {

constexpr std::size_t BLOCK_SIZE = std::size_t{1} << 18;

// The size of the regular file at 'fd', or 0.
std::size_t fileSize(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    return static_cast<std::size_t>(status.st_size);
  }
  return 0;
}

// A descriptor, read in blocks through a buffer of its own.
class DescriptorSource final : public ByteSource {
 public:
  // 'buffer', of BLOCK_SIZE bytes, may be given now; else it is made at the
  // first read.
  DescriptorSource(int fd, Writer* tie, InputWait* wait, std::unique_ptr<char[]> buffer = nullptr)
      : fd_(fd), tie_(tie), wait_(wait), size_(fileSize(fd)), buffer_(std::move(buffer)) {}

  std::string_view next() override {
    if (tie_ != nullptr) {
      tie_->flush();
    }
    return read();
  }
  int error() const override { return error_; }
  std::size_t sizeHint() const override { return size_; }

  // next() without the tie, for a source that reads on where another left.
  std::string_view read();
  void setError(int error) { error_ = error; }

 private:
  int fd_;
  Writer* tie_;
  InputWait* wait_;
  std::size_t size_;
  int error_ = 0;
  std::unique_ptr<char[]> buffer_;
};

std::string_view DescriptorSource::read() {
  if (!buffer_) {
    buffer_ = bufferForOverwrite(BLOCK_SIZE);
  }
  for (;;) {
    if (wait_ != nullptr && !wait_->waitForInput(fd_)) {
      return {};
    }
    const ssize_t count = ::read(fd_, buffer_.get(), BLOCK_SIZE);
    if (count > 0) {
      return {buffer_.get(), static_cast<std::size_t>(count)};
    }
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (wait_ == nullptr) {
        // A descriptor left non-blocking by whoever started the program:
        // wait for input as a blocking one would. (Through a wait, the input
        // may be gone since it: a terminal drops what was typed at Ctrl-C.)
        pollfd ready{fd_, POLLIN, 0};
        ::poll(&ready, 1, -1);
      }
      continue;
    }
    if (count == 0 || errno != EINTR) {
      // The end is final: a terminal can deliver more after an end of file,
      // but the program has already acted on the end by then.
      error_ = count == 0 ? 0 : errno;
      return {};
    }
  }
}

// A descriptor read into a block that keeps every byte; once the block is
// full, the rest is read as by a DescriptorSource.
class KeepingSource final : public ByteSource {
 public:
  KeepingSource(int fd, char* block, std::size_t capacity)
      : block_(block), capacity_(capacity), rest_(fd, nullptr, nullptr), fd_(fd) {}

  std::string_view next() override;
  int error() const override { return rest_.error(); }
  std::size_t sizeHint() const override { return rest_.sizeHint(); }
  bool keepsBytes() const override { return keeping_; }
  std::size_t extend() override;

 private:
  // Reads into the block, after what it holds; returns the count read, or
  // what read() returned.
  ssize_t readIntoBlock();

  char* block_;
  std::size_t capacity_;
  std::size_t kept_ = 0;
  bool keeping_ = true;
  DescriptorSource rest_;
  int fd_;
};

ssize_t KeepingSource::readIntoBlock() {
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

std::string_view KeepingSource::next() {
  if (keeping_) {
    if (kept_ < capacity_) {
      const ssize_t got = readIntoBlock();
      if (got <= 0) {
        rest_.setError(got < 0 ? errno : 0);
        fd_ = -1;
        return {};
      }
      return {block_ + kept_ - got, static_cast<std::size_t>(got)};
    }
    // The block is full: the file is larger than the block, or has grown
    // since its size was taken.
    keeping_ = false;
  }
  return rest_.read();
}

std::size_t KeepingSource::extend() {
  if (!keeping_ || fd_ < 0 || kept_ == capacity_) {
    return 0;
  }
  const ssize_t got = readIntoBlock();
  // An error or the end is found out again by the next refill.
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

// Bytes in memory, handed out a block at a time.
class MemorySource final : public ByteSource {
 public:
  MemorySource(std::string_view bytes, std::size_t blockSize)
      : bytes_(bytes), blockSize_(blockSize), size_(bytes.size()) {}

  std::string_view next() override {
    const std::string_view block = bytes_.substr(0, blockSize_);
    bytes_.remove_prefix(block.size());
    return block;
  }
  std::size_t sizeHint() const override { return size_; }

 private:
  std::string_view bytes_;
  std::size_t blockSize_;
  std::size_t size_;
};

class LinesSource final : public ByteSource {
 public:
  explicit LinesSource(LineSource lines) : lines_(std::move(lines)) {}

  std::string_view next() override {
    const std::optional<std::string_view> line = lines_();
    return line ? *line : std::string_view();
  }

 private:
  LineSource lines_;
};

}  // namespace

Reader::Reader(int fd, Writer* tie, InputWait* wait)
    : source_(std::make_unique<DescriptorSource>(fd, tie, wait, bufferForOverwrite(BLOCK_SIZE))) {}

Reader::Reader(int fd, char* block, std::size_t capacity)
    : source_(std::make_unique<KeepingSource>(fd, block, capacity)) {}

Reader::Reader(std::string_view bytes, std::size_t blockSize)
    : source_(std::make_unique<MemorySource>(bytes, blockSize)) {}

Reader::Reader(LineSource lines) : source_(std::make_unique<LinesSource>(std::move(lines))) {}

Reader::Reader(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}

int Reader::refill() {
  if (ended_) {
    return END;
  }
  const std::string_view bytes = source_->next();
  if (bytes.empty()) {
    ended_ = true;
    return END;
  }
  next_ = bytes.data();
  end_ = next_ + bytes.size();
  return static_cast<unsigned char>(*next_);
}

bool Reader::extend() {
  if (ended_) {
    return false;
  }
  const std::size_t more = source_->extend();
  end_ += more;
  return more > 0;
}
