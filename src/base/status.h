// The outcome of an operation that can fail: ok, or a message for the user.
#ifndef QUIMBREL_STATUS_H
#define QUIMBREL_STATUS_H

#include <string>
#include <utility>

class [[nodiscard]] Status {
 public:
  static Status ok() { return {}; }
  // 'message' is one complete line for the user, file name included but
  // without the program's name, such as "database.txt: cannot read: Is a
  // directory".
  static Status error(std::string message) { return Status(std::move(message)); }

  bool isOk() const { return !failed_; }
  const std::string& message() const { return message_; }

 private:
  Status() = default;
  explicit Status(std::string message) : failed_(true), message_(std::move(message)) {}

  bool failed_ = false;
  std::string message_;
};

#endif
