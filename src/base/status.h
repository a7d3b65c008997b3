// The outcome of an operation that can fail: ok, or what went wrong, as a code
// that callers act on and a message for the user.
#ifndef QUIMBREL_STATUS_H
#define QUIMBREL_STATUS_H

#include <string>
#include <utility>

class [[nodiscard]] Status {
 public:
  // The few outcomes that callers tell apart.
  enum class Code {
    ok,
    // What was asked for is not there (a file that does not exist).
    notFound,
    // Refused for a reason of the program's own, given in the message (a
    // malformed line, a link that is not followed).
    refused,
    // Given up to a signal that ends the program (SIGINT or SIGQUIT).
    interrupted,
    // Given up to a cancel (Ctrl-C at a terminal): the program goes on.
    cancelled,
    // What was to be replaced was changed meanwhile by another program, and
    // was left alone: the caller may look at it again.
    changed,
    // A system call failed; systemError() holds its errno.
    failed,
  };

  static Status ok() { return {}; }
  // 'message' is one complete line for the user, file name included but
  // without the program's name, such as "database.txt: cannot read: Is a
  // directory"; empty where the caller words the line itself (a wait given
  // up to a signal).
  static Status error(Code code, std::string message, int systemError = 0) {
    return Status(code, std::move(message), systemError);
  }
  static Status failed(int systemError, std::string message) {
    return Status(Code::failed, std::move(message), systemError);
  }
  static Status refused(std::string message) { return Status(Code::refused, std::move(message), 0); }

  bool isOk() const { return code_ == Code::ok; }
  Code code() const { return code_; }
  // The errno of the failed call, for Code::failed; else 0.
  int systemError() const { return systemError_; }
  const std::string& message() const { return message_; }

 private:
  Status() = default;
  Status(Code code, std::string message, int systemError)
      : code_(code), systemError_(systemError), message_(std::move(message)) {}

  Code code_ = Code::ok;
  int systemError_ = 0;
  std::string message_;
};

#endif
