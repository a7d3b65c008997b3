// Buffered input from a file descriptor, or from memory.
#ifndef QUIMBREL_READER_H
#define QUIMBREL_READER_H

#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class Writer;

// Whole lines of input from elsewhere, a line editor say: each call returns the
// next line with its line end, valid until the next call, or nothing once the
// input has ended. A line is never empty.
using LineSource = std::function<std::optional<std::string_view>()>;

// Hands out input one byte at a time from a large buffer, refilled from a file
// descriptor (not owned) in big blocks; or walks a block of memory; or takes
// the lines of a line source.
//
// A read error ends the input like an end of file; error() tells them apart.
class Reader {
 public:
  static constexpr int END = -1;

  // Whether a stop signal (stopSignals.h) ends the input while the reader
  // waits for it: so for the user's answers, not for a file being loaded.
  // There, a cancel (Ctrl-C at a terminal) throws Cancelled instead, from
  // the read that waited, and the input goes on; so too for a line source
  // that gives no line while a cancel is pending.
  enum class Signals { wait, stop };

  // Reads 'fd', which must stay open for the reader's lifetime. When 'tie' is
  // given, it is flushed before every read that may wait, so that a prompt is
  // on the screen before the program waits for its answer.
  explicit Reader(int fd, Writer* tie = nullptr, Signals signals = Signals::wait);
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
  bool keepsBytes() const { return keeping_; }

  // Takes 'count' bytes of buffered(). Precondition: count <= buffered().size().
  void skip(std::size_t count) { next_ += count; }

  // The errno of a failed read, or 0 when the input simply ended (or a stop
  // signal ended it).
  int error() const { return error_; }

  // True once the input has ended: everything has been taken, and the next
  // read would return END without waiting.
  bool hasEnded() const { return next_ == end_ && ended_; }

  // How many bytes the input holds in all, when that is known (a regular file
  // or memory), else 0. Only a hint: a file may change while it is read.
  std::size_t sizeHint() const { return sizeHint_; }

 private:
  int refill();
  int refillFromLines();
  int refillFromMemory();
  int refillIntoBlock();
  int refillFromDescriptor();
  // Ends the input for good; 'error' is the errno of a failed read, or 0.
  int end(int error);
  // Reads into the block, after what it holds; returns the count read, or
  // what read() returned.
  ssize_t readIntoBlock();

  int fd_ = -1;
  Writer* tie_ = nullptr;
  Signals signals_ = Signals::wait;
  bool ended_ = false;
  // Memory input not yet handed out, and the most to hand out at a time.
  std::string_view memory_;
  std::size_t blockSize_ = 0;
  LineSource lines_;
  std::unique_ptr<char[]> buffer_;
  // The block that keeps what is read, and how much of it is filled.
  char* block_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t kept_ = 0;
  bool keeping_ = false;
  const char* next_ = nullptr;
  const char* end_ = nullptr;
  std::size_t sizeHint_ = 0;
  int error_ = 0;
};

// White space as the answers and the database fields skip it: space, tab, line
// end, vertical tab, form feed and carriage return.
inline bool isBlank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

#endif
