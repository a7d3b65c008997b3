// Buffered input from a file descriptor, from memory, or from a line source.
#ifndef QUIMBREL_READER_H
#define QUIMBREL_READER_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

class Writer;

// How a wait for a descriptor ended, or why a read brought no bytes: ready
// (or in error, which the read or write tells), ended for good, or given up
// to a cancel (Ctrl-C at a terminal), after which the input goes on.
enum class InputState { ready, ended, cancelled };

// Waits for input on 'fd' before each read.
using InputWait = InputState (*)(int fd);

// A line with its line end, or, when 'text' is empty, why there is none:
// 'state' and, for an input that failed, 'error' (an errno).
struct SourcedLine {
  std::string_view text;
  InputState state = InputState::ended;
  int error = 0;
};

// Each call returns the next line (of a line editor), valid until the next.
using LineSource = std::function<SourcedLine()>;

// Hands out input one byte at a time. A read error ends the input like an end
// of file, and error() tells them apart; so does a cancel, which stays until
// it is taken (takeCancel).
class Reader {
 public:
  static constexpr int END = -1;

  // Reads 'fd' (not owned). 'tie', when given, is flushed before each read;
  // 'wait', when given, is waited through before each read, and must be for
  // a descriptor that does not block. Without memory for its buffer, the
  // input fails at once with ENOMEM.
  explicit Reader(int fd, Writer* tie = nullptr, InputWait wait = nullptr);
  // Reads 'fd' into 'block' (not owned, 'capacity' bytes), keeping there
  // every byte read; once it is full, the rest goes through a buffer of its
  // own.
  Reader(int fd, char* block, std::size_t capacity);
  // Reads 'bytes' (to outlive the reader), at most 'blockSize' at a time.
  explicit Reader(std::string_view bytes, std::size_t blockSize = SIZE_MAX);
  // Reads the lines of 'lines', as if typed at a terminal in line mode.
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

  // The bytes read but not yet taken (refilled first when there are none),
  // valid until the next refill; empty only at the end.
  std::string_view buffered() {
    if (next_ == end_ && refill() == END) {
      return {};
    }
    return {next_, static_cast<std::size_t>(end_ - next_)};
  }

  // Takes 'count' bytes of buffered(). Precondition: count <= buffered().size().
  void skip(std::size_t count) { next_ += count; }

  // Whether the bytes read so far all lie in the block given to the
  // constructor.
  bool keepsBytes() const { return keeping_; }

  // The errno of a failed read, or 0 when the input simply ended.
  int error() const { return error_; }

  // Everything has been taken, and the next read returns END without waiting.
  bool hasEnded() const { return next_ == end_ && ended_ && !cancelled_; }

  // Takes the cancel that interrupted the input, if any, so that reads go on
  // after it (until then every read returns END): true when there was one.
  bool takeCancel() {
    if (!cancelled_) {
      return false;
    }
    cancelled_ = false;
    ended_ = false;
    return true;
  }

 private:
  int refill();
  // Reads the descriptor into the block or the buffer: what was read, or
  // none and why ('state').
  std::string_view readDescriptor(InputState& state);
  // Reads up to 'count' bytes of the descriptor, waiting through wait_: the
  // count read, or 0 at the end, an error or a wait given up ('state').
  ssize_t readInto(char* bytes, std::size_t count, InputState& state);
  bool ownBuffer();

  int fd_ = -1;
  Writer* tie_ = nullptr;
  InputWait wait_ = nullptr;
  std::string_view memory_;
  std::size_t blockSize_ = SIZE_MAX;
  LineSource lines_;
  std::unique_ptr<char[]> own_;
  char* block_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t kept_ = 0;
  bool keeping_ = false;
  int error_ = 0;
  const char* next_ = nullptr;
  const char* end_ = nullptr;
  bool ended_ = false;
  bool cancelled_ = false;
};

// White space as the answers and the database fields skip it: space, tab, line
// end, vertical tab, form feed and carriage return.
inline bool isBlank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

#endif
