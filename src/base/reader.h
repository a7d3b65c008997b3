// Buffered input from a file descriptor, or from memory.
#ifndef QUIMBREL_READER_H
#define QUIMBREL_READER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class Writer;

// Where a Reader's bytes come from.
class ByteSource {
 public:
  // The next bytes, valid until the next call (or while the source keeps
  // them: keepsBytes()); empty once the input has ended, and then not
  // called again.
  virtual std::string_view next() = 0;
  // The errno of the failed read that ended the input, or 0.
  virtual int error() const { return 0; }
  // How many bytes the input holds in all, when that is known, else 0.
  virtual std::size_t sizeHint() const { return 0; }
  // Whether the bytes last returned lie in a block that keeps them.
  virtual bool keepsBytes() const { return false; }
  // For a source that keeps its bytes: reads more right after the bytes last
  // returned, and returns how many (0 when there are none or it cannot).
  virtual std::size_t extend() { return 0; }

  ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;
  ByteSource(ByteSource&&) = delete;
  ByteSource& operator=(ByteSource&&) = delete;
  virtual ~ByteSource() = default;
};

// How a reader of a descriptor waits for input: returns true once 'fd' has
// some (or is in error), false to end the input there. It may also throw,
// to leave the read and what called it (a cancel).
class InputWait {
 public:
  virtual bool waitForInput(int fd) = 0;

  InputWait() = default;
  InputWait(const InputWait&) = delete;
  InputWait& operator=(const InputWait&) = delete;
  InputWait(InputWait&&) = delete;
  InputWait& operator=(InputWait&&) = delete;
  virtual ~InputWait() = default;
};

// Whole lines of input from elsewhere, a line editor say: each call returns the
// next line with its line end, valid until the next call, or nothing once the
// input has ended. A line is never empty.
using LineSource = std::function<std::optional<std::string_view>()>;

// Hands out input one byte at a time from the blocks of a ByteSource: a file
// descriptor (not owned) read in big blocks, a block of memory, or the lines
// of a line source.
//
// A read error ends the input like an end of file; error() tells them apart.
class Reader {
 public:
  static constexpr int END = -1;

  // Reads 'fd', which must stay open for the reader's lifetime. When 'tie' is
  // given, it is flushed before every read that may wait, so that a prompt is
  // on the screen before the program waits for its answer. When 'wait' is
  // given (not owned), it is waited through before every read: for the
  // user's answers, which a stop signal ends.
  explicit Reader(int fd, Writer* tie = nullptr, InputWait* wait = nullptr);
  // Reads 'fd' into 'block' (not owned), of 'capacity' bytes, keeping every
  // byte read there, so that what buffered() returns stays valid as long as
  // the block does; once the block is full, the rest is read through a
  // buffer of the reader's own, as by the constructor above.
  Reader(int fd, char* block, std::size_t capacity);
  // Reads 'bytes', which must outlive the reader, handing them out at most
  // 'blockSize' at a time as if they came from a descriptor.
  explicit Reader(std::string_view bytes, std::size_t blockSize = SIZE_MAX);
  // Takes its input from 'lines', one line at a time, as if the lines had been
  // typed at a terminal in its ordinary line mode.
  explicit Reader(LineSource lines);
  explicit Reader(std::unique_ptr<ByteSource> source);
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  Reader(Reader&&) = delete;
  Reader& operator=(Reader&&) = delete;
  ~Reader() = default;

  // The next byte (0 to 255), left unread, or END.
  int peek() { return next_ != end_ ? static_cast<unsigned char>(*next_) : refill(); }

  // Takes the next byte (0 to 255), or returns END.
  int get() {
    const int c = peek();
    if (c != END) {
      ++next_;
    }
    return c;
  }

  // Takes the byte that peek() returned. Precondition: peek() != END.
  void skip() { ++next_; }

  // The bytes at hand, read but not yet taken (refilled first when there are
  // none); empty only at the end. They stay valid until the next refill.
  std::string_view buffered() {
    if (next_ == end_ && refill() == END) {
      return {};
    }
    return {next_, static_cast<std::size_t>(end_ - next_)};
  }

  // Reads more input after the bytes at hand, for a reader that keeps them
  // in its block: true when buffered() then holds more.
  bool extend();

  // Whether the bytes at hand lie in the block given to the constructor.
  bool keepsBytes() const { return source_->keepsBytes(); }

  // Takes 'count' bytes of buffered(). Precondition: count <= buffered().size().
  void skip(std::size_t count) { next_ += count; }

  // The errno of a failed read, or 0 when the input simply ended (or a stop
  // signal ended it).
  int error() const { return source_->error(); }

  // True once the input has ended: everything has been taken, and the next
  // read would return END without waiting.
  bool hasEnded() const { return next_ == end_ && ended_; }

  // How many bytes the input holds in all, when that is known (a regular file
  // or memory), else 0. Only a hint: a file may change while it is read.
  std::size_t sizeHint() const { return source_->sizeHint(); }

 private:
  int refill();

  std::unique_ptr<ByteSource> source_;
  const char* next_ = nullptr;
  const char* end_ = nullptr;
  bool ended_ = false;
};

// White space as the answers and the database fields skip it: space, tab, line
// end, vertical tab, form feed and carriage return.
inline bool isBlank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

#endif
