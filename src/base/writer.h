// Buffered output to a file descriptor, or to memory.
#ifndef QUIMBREL_WRITER_H
#define QUIMBREL_WRITER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/reader.h"

// Waits until 'fd' takes more output; 'context' as given to Writer::waitWith.
// Then the writer writes on, gives the output up (ended: it fails with EINTR,
// stopped()), or drops what was to be written (cancelled) and goes on.
using OutputWait = InputState (*)(int fd, void* context);

// Collects bytes in a buffer and hands them on in big blocks to a descriptor
// (not owned, open for the writer's lifetime) or, with fd -1, to a string in
// memory. A failed write is remembered (error()) and all after it dropped:
// callers write freely and check once, after flush().
class Writer {
 public:
  explicit Writer(int fd, std::size_t bufferSize = std::size_t{1} << 16);
  // Collects everything in memory, handed on 4096 bytes at a time; see text().
  Writer() : Writer(-1, 4096) {}
  // Through 'buffer' (not owned, 'size' bytes), allocating nothing: for what
  // must reach the user when memory has run out.
  Writer(int fd, char* buffer, std::size_t size);
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  Writer(Writer&&) = delete;
  Writer& operator=(Writer&&) = delete;
  // Does not flush: a flush can fail, and its result belongs to the owner.
  ~Writer() = default;

  void put(char c) {
    if (used_ == size_) {
      drain();
    }
    buffer_[used_++] = c;
  }

  void write(std::string_view text);

  void writeInt(std::int32_t value);

  // Room for at least 'size' bytes, to be filled directly and handed back with
  // commit(), with no other write between. Precondition: size <= 4096.
  char* claim(std::size_t size) {
    if (size_ - used_ < size) {
      drain();
    }
    return buffer_ + used_;
  }
  // Keeps what was filled in since claim(), up to 'end'.
  void commit(const char* end) { used_ = static_cast<std::size_t>(end - buffer_); }
  void fill(char c, std::size_t count);

  // Hands on everything buffered; false when the descriptor refused it.
  bool flush();

  // From now on each write first waits through 'wait', called with 'context'
  // (not owned), and writes go in pieces small enough not to wait once a
  // pipe, a socket or a terminal is ready. Needed for a descriptor that does
  // not block.
  void waitWith(OutputWait wait, void* context = nullptr);
  // Drops what is buffered and not yet handed on.
  void dropBuffered() { used_ = 0; }
  // Whether a wait ended the output.
  bool stopped() const { return stopped_; }

  // The errno of the first failed write, or 0.
  int error() const { return error_; }

  // What is buffered and not yet handed on.
  std::string_view buffered() const { return {buffer_, used_}; }
  // Takes the last 'count' bytes buffered back, unwritten. Precondition:
  // count <= buffered().size().
  void takeBack(std::size_t count) { used_ -= count; }

  // Whether the last byte written ended a line (or none has been written).
  // Of what was handed on, only what the descriptor took counts.
  bool atLineStart() const { return used_ == 0 ? atLineStart_ : buffer_[used_ - 1] == '\n'; }
  // The line was ended, or continued, by a write to the same file in another
  // way (standard error, the terminal's echo). Precondition: nothing is
  // buffered.
  void lineEndedElsewhere(bool ended = true) { atLineStart_ = ended; }

  // Memory writers only: everything written so far.
  const std::string& text();

 private:
  void drain();
  // Writes the 'left' bytes at 'next' to the descriptor; a failure is kept
  // in error_.
  void send(const char* next, std::size_t left);

  int fd_ = -1;
  std::unique_ptr<char[]> owned_;
  char* buffer_;
  std::size_t size_;
  std::size_t used_ = 0;
  int error_ = 0;
  // Null while the writer blocks in its writes.
  OutputWait wait_ = nullptr;
  void* waitContext_ = nullptr;
  bool smallPieces_ = false;
  bool stopped_ = false;
  // Whether the last byte handed on ended a line (or none has been).
  bool atLineStart_ = true;
  std::string memory_;
  // Stands in for a buffer that memory could not be had for.
  std::array<char, 4096> spare_{};
};

#endif
