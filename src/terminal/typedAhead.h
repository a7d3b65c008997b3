// The lines typed ahead: what the user finished in the terminal's own line
// mode before the line editor read it.
#ifndef QUIMBREL_TYPED_AHEAD_H
#define QUIMBREL_TYPED_AHEAD_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

// In its line mode, the terminal hands on whole lines, one a read, and Ctrl-D
// on an empty line as a read of nothing. Such lines are answers as the
// terminal edited them, not keys for the editor.
class TypedAhead {
 public:
  // One read of the terminal: the bytes it returned, empty at the end of the
  // input; nothing when no more are waiting, or the read failed.
  using Read = std::function<std::optional<std::string>()>;

  // Takes, through 'read', every whole line waiting, and the end of the
  // input. Returns the first piece that is no whole line, keys for the
  // editor, or nothing; 'read' is not called after it.
  std::string take(const Read& read);

  bool hasLine() const { return !lines_.empty(); }
  // The first line taken and not handed on yet, without its line end, cut to
  // at most 'longest' bytes, whole characters (keys.h). Precondition:
  // hasLine().
  std::string nextLine(std::size_t longest = SIZE_MAX);
  // Drops the lines taken before a cancel (Ctrl-C) that came since the last
  // call, as the terminal dropped what it still held then.
  void forgetCancelled();
  // Whether the input has ended.
  bool ended() const { return ended_; }

 private:
  std::deque<std::string> lines_;
  bool ended_ = false;
  int cancelsAtTake_ = 0;
};

// What one read of 'fd' returns now, without waiting (a TypedAhead::Read).
std::optional<std::string> readWaiting(int fd);

#endif
