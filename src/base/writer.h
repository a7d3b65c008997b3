// Buffered output to a file descriptor, or to memory.
#ifndef QUIMBREL_WRITER_H
#define QUIMBREL_WRITER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "base/characterSet.h"
#include "base/fileDescriptor.h"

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

  // For the user's screen: while a write waits (a pager that is not read
  // from, a terminal held with Ctrl-S), the stop signals are let in
  // (stopSignals.h), and one that arrives ends the output: what is written
  // afterwards is dropped. Writes to a pipe, a socket or a terminal go in
  // pieces small enough not to wait once the descriptor is ready.
  // A cancel (Ctrl-C at a terminal, letInterruptCancel) that comes while a
  // write waits drops what was to be written, until the cancel is taken
  // (takeCancel) and dropBuffered() called: a listing stops.
  void stopOnSignals();
  // For standard error: while a write waits, the stop signals are let in,
  // and once one has come the writes wait at most about a second in all
  // (waitToReport); what cannot be written then is dropped. Writes to a
  // terminal go through a description that never waits, as above.
  void waitAtMostAfterStop();
  // The same, but the writes wait until one more stop signal than
  // 'arrivalsBefore' has come (waitUntilAnotherSignal): for what must not be
  // lost lightly.
  void waitUntilAnotherSignal(int arrivalsBefore);
  // Drops what is buffered and not yet handed on.
  void dropBuffered() { used_ = 0; }
  // Whether a stop signal ended the output.
  bool stoppedBySignal() const { return stopped_; }

  // The errno of the first failed write, or 0.
  int error() const { return error_; }

  // Drops everything written from now on, as after a failed write: for a
  // writer whose content turned out not to be wanted, so that the file it
  // fills is not kept.
  void fail(int error) {
    if (error_ == 0) {
      error_ = error;
    }
  }

  // Hands on everything up to and including the last line end, and takes the
  // rest out of the buffer: the start of a line not yet ended, which a line
  // editor shows as its prompt. Should that line have begun in bytes already
  // handed on, everything is handed on and the result is empty.
  std::string takeUnfinishedLine();

  // Whether the last byte written ended a line (or none has been written).
  bool atLineStart() const { return used_ == 0 ? atLineStart_ : buffer_[used_ - 1] == '\n'; }

  // Whether the output is shown on a terminal, where a shown text must not
  // reach the terminal's control functions (activityType::show).
  bool toTerminal() const { return toTerminal_; }
  void setToTerminal(bool toTerminal) { toTerminal_ = toTerminal; }
  // The character set that terminal takes (UTF-8 by default).
  CharacterSet terminalCharacterSet() const { return terminalCharacterSet_; }
  void setTerminalCharacterSet(CharacterSet set) { terminalCharacterSet_ = set; }

  // Memory writers only: everything written so far.
  const std::string& text();

 private:
  void drain();
  // Writes the 'left' bytes at 'next' to the descriptor; a failure is kept
  // in error_.
  void send(const char* next, std::size_t left);
  void writeLong(std::string_view text);

  int fd_ = -1;
  // A terminal at fd_, opened again so that writes never wait (stopOnSignals).
  FileDescriptor terminal_;
  std::unique_ptr<char[]> owned_;
  char* buffer_;
  std::size_t size_;
  std::size_t used_ = 0;
  int error_ = 0;
  bool writeBack_ = false;
  enum class Waits { blocking, stopOnSignals, boundedAfterStop, untilAnotherSignal };
  // Readies the writer for waits of its own: pieces, and a terminal that
  // never waits.
  void waitWith(Waits waits);
  // Waits until the descriptor takes more, as 'waits_' says; false to stop.
  bool waitToWrite();
  Waits waits_ = Waits::blocking;
  int arrivalsBefore_ = 0;
  bool smallPieces_ = false;
  bool stopped_ = false;
  // Bytes handed on to the descriptor so far.
  std::size_t sent_ = 0;
  // Of those, how many the disk has been set to work on.
  std::size_t synced_ = 0;
  // Whether the last byte handed on ended a line (or none has been).
  bool atLineStart_ = true;
  bool toTerminal_ = false;
  CharacterSet terminalCharacterSet_ = CharacterSet::utf8;
  std::string memory_;
};

#endif
