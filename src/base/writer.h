// Buffered output to a file descriptor, or to memory.
#ifndef QUIMBREL_WRITER_H
#define QUIMBREL_WRITER_H

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

// How a writer's wait for a descriptor that takes no more for now ended.
enum class RoomWaited {
  // Write on.
  ready,
  // Give the output up: the writer fails with EINTR (stopped()).
  stop,
  // Drop what was to be written, and go on with what comes next.
  drop,
};

// Waits until 'fd' takes more output; 'context' is what was given with the
// wait to Writer::waitWith.
using OutputWait = RoomWaited (*)(int fd, void* context);

// Collects bytes in one large buffer and hands them on in big blocks: to a file
// descriptor, which the writer does not own, or, for a writer made without
// one, to a string in memory.
//
// A failed write is remembered (error()) and everything written after it is
// dropped, so callers may write freely and check once, after flush().
class Writer {
 public:
  // Writes to 'fd', which must stay open for the writer's lifetime.
  explicit Writer(int fd, std::size_t bufferSize = std::size_t{1} << 16);
  // Writes to 'fd' through 'buffer' (not owned, 'size' bytes, to outlive the
  // writer), allocating nothing: for what must reach the user when memory
  // has run out.
  Writer(int fd, char* buffer, std::size_t size);
  // Collects everything in memory; see text().
  Writer();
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

  void write(std::string_view text) {
    if (text.empty()) {
      // An empty view may hold no pointer at all, which memcpy must not get.
      return;
    }
    if (text.size() <= size_ - used_) {
      std::memcpy(buffer_ + used_, text.data(), text.size());
      used_ += text.size();
    } else {
      writeLong(text);
    }
  }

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

  // For a new file that is to be synced: the disk is set to work on what is
  // written as the writing goes on (sync_file_range), in pieces of a few
  // megabytes. Precondition: the file is empty.
  void writeBackAsItGoes() { writeBack_ = true; }

  // From now on, a write that would wait first waits through 'wait', called
  // with 'context' (not owned, to outlive the writer), and writes go in
  // pieces small enough not to wait once a pipe, a socket or a terminal is
  // ready. 'sameFile', when not -1, is the writer's descriptor opened again (a
  // terminal that never waits in a write, say), not owned, and is written
  // instead.
  void waitWith(OutputWait wait, void* context = nullptr, int sameFile = -1);
  // Drops what is buffered and not yet handed on.
  void dropBuffered() { used_ = 0; }
  // Whether a wait ended the output (RoomWaited::stop).
  bool stopped() const { return stopped_; }

  // The errno of the first failed write, or 0.
  int error() const { return error_; }

  // Drops everything written from now on, as after a failed write: for a
  // writer whose content turned out not to be wanted, so that the file it
  // fills is not kept. Unless a write failed before, error() is EINVAL.
  void discard() {
    if (error_ == 0) {
      error_ = EINVAL;
    }
  }

  // What is buffered and not yet handed on.
  std::string_view buffered() const { return {buffer_, used_}; }
  // Takes the last 'count' bytes buffered back, unwritten. Precondition:
  // count <= buffered().size().
  void takeBack(std::size_t count) { used_ -= count; }

  // Whether the last byte written ended a line (or none has been written).
  // Of what was handed on, only what the descriptor took counts.
  bool atLineStart() const { return used_ == 0 ? atLineStart_ : buffer_[used_ - 1] == '\n'; }
  // The line left unfinished was ended by a write to the same file through
  // another descriptor (standard error on the same terminal). Precondition:
  // nothing is buffered.
  void lineEndedElsewhere() { atLineStart_ = true; }
  // Something was put on the line through another way (the terminal's echo
  // of a key): the next line end is needed. Precondition: nothing is
  // buffered.
  void lineContinuedElsewhere() { atLineStart_ = false; }

  // Memory writers only: everything written so far.
  const std::string& text();
  // Memory writers only: forgets everything written so far, keeping the
  // memory it took for the next text.
  void clearText() {
    memory_.clear();
    used_ = 0;
  }

 private:
  void drain();
  // Writes the 'left' bytes at 'next' to the descriptor; a failure is kept
  // in error_.
  void send(const char* next, std::size_t left);
  // Keeps count of the 'size' bytes at 'piece' that the descriptor took.
  void noteSent(const char* piece, std::size_t size);
  void writeLong(std::string_view text);
  void takeSpareIfNoMemory();

  int fd_ = -1;
  std::unique_ptr<char[]> owned_;
  char* buffer_;
  std::size_t size_;
  std::size_t used_ = 0;
  int error_ = 0;
  bool writeBack_ = false;
  // Null while the writer blocks in its writes.
  OutputWait wait_ = nullptr;
  void* waitContext_ = nullptr;
  bool smallPieces_ = false;
  bool stopped_ = false;
  // Bytes handed on to the descriptor so far.
  std::size_t sent_ = 0;
  // Of those, how many the disk has been set to work on.
  std::size_t synced_ = 0;
  // Whether the last byte handed on ended a line (or none has been).
  bool atLineStart_ = true;
  std::string memory_;
  // Stands in for a buffer that memory could not be had for.
  std::array<char, 4096> spare_{};
};

#endif
