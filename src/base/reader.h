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

// How a wait for input ended (InputWait), or why a read brought no bytes.
enum class InputState {
  // There is input (or an error, which the read tells).
  ready,
  // The input has ended, for good.
  ended,
  // The question under way was given up to a cancel (Ctrl-C at a
  // terminal); the input goes on after it (Reader::takeCancel).
  cancelled,
};

// How a reader of a descriptor waits for input before each read.
using InputWait = InputState (*)(int fd);

// A line from a line source, with its line end (never empty), or, when there
// is none, why: 'state' and, for an input that failed, 'error' (an errno).
struct SourcedLine {
  std::string_view text;
  InputState state = InputState::ended;
  int error = 0;
};

// Whole lines of input from elsewhere, a line editor say: each call returns the
// next line, valid until the next call.
using LineSource = std::function<SourcedLine()>;

// Hands out input one byte at a time from its source: a file descriptor (not
// owned) read in big blocks, a block of memory, or the lines of a line source.
//
// A read error ends the input like an end of file; error() tells them apart.
// So does a cancel, which the reader's user takes (takeCancel) for the input
// to go on.
class Reader {
 public:
  static constexpr int END = -1;

  // Reads 'fd', which must stay open for the reader's lifetime. When 'tie' is
  // given, it is flushed before every read that may wait, so that a prompt is
  // on the screen before the program waits for its answer. When 'wait' is
  // given, it is waited through before every read: for the user's answers,
  // which a stop signal ends and a cancel interrupts. Should the reader's
  // buffer find no memory, the input fails with ENOMEM at once (error()).
  explicit Reader(int fd, Writer* tie = nullptr, InputWait wait = nullptr);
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
  ~Reader();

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
  bool keepsBytes() const;

  // Takes 'count' bytes of buffered(). Precondition: count <= buffered().size().
  void skip(std::size_t count) { next_ += count; }

  // The errno of a failed read, or 0 when the input simply ended (or a stop
  // signal ended it).
  int error() const;

  // True once the input has ended: everything has been taken, and the next
  // read would return END without waiting.
  bool hasEnded() const { return next_ == end_ && ended_ && !cancelled_; }

  // Whether the input was interrupted by a cancel, which is not taken yet:
  // every read returns END until then.
  bool cancelled() const { return cancelled_; }
  // Takes the cancel that interrupted the input, if any, so that reads go on
  // after it: true when there was one.
  bool takeCancel() {
    if (!cancelled_) {
      return false;
    }
    cancelled_ = false;
    ended_ = false;
    return true;
  }

  // How many bytes the input holds in all, when that is known (a regular file
  // or memory), else 0. Only a hint: a file may change while it is read.
  std::size_t sizeHint() const;

  // Where the bytes come from (reader.cpp).
  class Source;

 private:
  int refill();

  std::unique_ptr<Source> source_;
  const char* next_ = nullptr;
  const char* end_ = nullptr;
  bool ended_ = false;
  bool cancelled_ = false;
};

// White space as the answers and the database fields skip it: space, tab, line
// end, vertical tab, form feed and carriage return.
inline bool isBlank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

#endif
