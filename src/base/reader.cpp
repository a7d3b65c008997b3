#include "base/reader.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>
#include <variant>

#include "base/buffer.h"
#include "base/memory.h"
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

// What a source's read brought: bytes, or, when there are none, why.
struct Read {
  std::string_view bytes;
  InputState state = InputState::ended;
};

// Each kind of source below has these, called by Reader::Source:
//   Read next();             the next bytes, valid until the next call (or
//                            while keepsBytes()); none once the input has
//                            ended, and then not called again
//   int error() const;       the errno of the failed read that ended it, or 0
//   std::size_t sizeHint() const;   the bytes in all, when known, else 0
//   bool keepsBytes() const; whether the last bytes lie in a block that keeps them
//   std::size_t extend();    reads more right after them into that block

// A descriptor, read in blocks through a buffer of its own.
class DescriptorSource {
 public:
  // The buffer is made at the first read.
  DescriptorSource(int fd, Writer* tie, InputWait wait)
      : fd_(fd), tie_(tie), wait_(wait), size_(fileSize(fd)) {}
  // The buffer is made now, so that what the session needs is taken before
  // it starts: without it, the input fails at once, with ENOMEM.
  struct BufferNow {};
  DescriptorSource(int fd, Writer* tie, InputWait wait, BufferNow /*now*/)
      : fd_(fd), tie_(tie), wait_(wait), size_(fileSize(fd)), buffer_(bufferForOverwrite(BLOCK_SIZE)) {
    error_ = buffer_ ? 0 : ENOMEM;
  }

  Read next() {
    if (tie_ != nullptr) {
      tie_->flush();
    }
    return read();
  }
  int error() const { return error_; }
  std::size_t sizeHint() const { return size_; }
  static bool keepsBytes() { return false; }
  static std::size_t extend() { return 0; }

  // next() without the tie, for a source that reads on where another left.
  Read read();
  void setError(int error) { error_ = error; }

 private:
  int fd_;
  Writer* tie_;
  InputWait wait_;
  std::size_t size_;
  int error_ = 0;
  std::unique_ptr<char[]> buffer_;
};

Read DescriptorSource::read() {
  if (!buffer_) {
    const MemoryHandledHere handled;
    buffer_.reset(new (std::nothrow) char[BLOCK_SIZE]);  // NOLINT(cppcoreguidelines-owning-memory)
    if (!buffer_) {
      error_ = ENOMEM;
      return {};
    }
  }
  for (;;) {
    if (wait_ != nullptr) {
      const InputState waited = wait_(fd_);
      if (waited != InputState::ready) {
        return {{}, waited};
      }
    }
    const ssize_t count = ::read(fd_, buffer_.get(), BLOCK_SIZE);
    if (count > 0) {
      return {{buffer_.get(), static_cast<std::size_t>(count)}, InputState::ready};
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
class KeepingSource {
 public:
  KeepingSource(int fd, char* block, std::size_t capacity)
      : block_(block), capacity_(capacity), rest_(fd, nullptr, nullptr), fd_(fd) {}

  Read next();
  int error() const { return rest_.error(); }
  std::size_t sizeHint() const { return rest_.sizeHint(); }
  bool keepsBytes() const { return keeping_; }
  std::size_t extend();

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

Read KeepingSource::next() {
  if (keeping_) {
    if (kept_ < capacity_) {
      const ssize_t got = readIntoBlock();
      if (got <= 0) {
        rest_.setError(got < 0 ? errno : 0);
        fd_ = -1;
        return {};
      }
      return {{block_ + kept_ - got, static_cast<std::size_t>(got)}, InputState::ready};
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
class MemorySource {
 public:
  MemorySource(std::string_view bytes, std::size_t blockSize)
      : bytes_(bytes), blockSize_(blockSize), size_(bytes.size()) {}

  Read next() {
    const std::string_view block = bytes_.substr(0, blockSize_);
    bytes_.remove_prefix(block.size());
    return {block, block.empty() ? InputState::ended : InputState::ready};
  }
  static int error() { return 0; }
  std::size_t sizeHint() const { return size_; }
  static bool keepsBytes() { return false; }
  static std::size_t extend() { return 0; }

 private:
  std::string_view bytes_;
  std::size_t blockSize_;
  std::size_t size_;
};

class LinesSource {
 public:
  explicit LinesSource(LineSource lines) : lines_(std::move(lines)) {}

  Read next() {
    const SourcedLine line = lines_();
    if (line.text.empty()) {
      error_ = line.error;
      return {{}, line.state == InputState::ready ? InputState::ended : line.state};
    }
    return {line.text, InputState::ready};
  }
  int error() const { return error_; }
  static std::size_t sizeHint() { return 0; }
  static bool keepsBytes() { return false; }
  static std::size_t extend() { return 0; }

 private:
  LineSource lines_;
  int error_ = 0;
};

}  // namespace

class Reader::Source {
 public:
  template <typename Kind>
  // NOLINTNEXTLINE(bugprone-forwarding-reference-overload): Source is neither copied nor moved
  explicit Source(Kind&& kind) : kind_(std::forward<Kind>(kind)) {}

  Read next() {
    return std::visit([](auto& kind) { return kind.next(); }, kind_);
  }
  int error() const {
    return std::visit([](const auto& kind) { return kind.error(); }, kind_);
  }
  std::size_t sizeHint() const {
    return std::visit([](const auto& kind) { return kind.sizeHint(); }, kind_);
  }
  bool keepsBytes() const {
    return std::visit([](const auto& kind) { return kind.keepsBytes(); }, kind_);
  }
  std::size_t extend() {
    return std::visit([](auto& kind) { return kind.extend(); }, kind_);
  }

 private:
  std::variant<DescriptorSource, KeepingSource, MemorySource, LinesSource> kind_;
};

namespace {

// A reader's source, or null when there is no memory for it: the reader then
// fails at its first read, with ENOMEM.
template <typename Kind, typename... Arguments>
std::unique_ptr<Reader::Source> sourceOf(Arguments&&... arguments) {
  const MemoryHandledHere handled;
  return std::unique_ptr<Reader::Source>(new (std::nothrow)
                                             Reader::Source(Kind(std::forward<Arguments>(arguments)...)));
}

}  // namespace

Reader::Reader(int fd, Writer* tie, InputWait wait)
    : source_(sourceOf<DescriptorSource>(fd, tie, wait, DescriptorSource::BufferNow{})) {}

Reader::Reader(int fd, char* block, std::size_t capacity)
    : source_(sourceOf<KeepingSource>(fd, block, capacity)) {}

Reader::Reader(std::string_view bytes, std::size_t blockSize)
    : source_(sourceOf<MemorySource>(bytes, blockSize)) {}

Reader::Reader(LineSource lines) : source_(sourceOf<LinesSource>(std::move(lines))) {}

Reader::~Reader() = default;

bool Reader::keepsBytes() const { return source_ && source_->keepsBytes(); }

int Reader::error() const {
  if (!source_) {
    return ENOMEM;
  }
  return source_->error();
}

std::size_t Reader::sizeHint() const { return source_ ? source_->sizeHint() : 0; }

int Reader::refill() {
  if (ended_) {
    return END;
  }
  const Read read = source_ ? source_->next() : Read();
  if (read.bytes.empty()) {
    ended_ = true;
    cancelled_ = read.state == InputState::cancelled;
    return END;
  }
  next_ = read.bytes.data();
  end_ = next_ + read.bytes.size();
  return static_cast<unsigned char>(*next_);
}

bool Reader::extend() {
  if (ended_ || !source_) {
    return false;
  }
  const std::size_t more = source_->extend();
  end_ += more;
  return more > 0;
}
