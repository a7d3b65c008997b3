// The names of the temporary files a save makes beside its target.
#ifndef QUIMBREL_TEMPORARY_NAME_H
#define QUIMBREL_TEMPORARY_NAME_H

#include <string>
#include <string_view>

// Tries at a free temporary name before a save gives up with EEXIST.
constexpr int NAME_ATTEMPTS = 100;

// A new name, likely free.
std::string temporaryName();

// Whether 'name' is one that temporaryName() makes.
bool isTemporaryName(std::string_view name);

// A temporary name in a folder, removed at the object's end unless kept.
class TemporaryName {
 public:
  TemporaryName(int folder, std::string name) : folder_(folder), name_(std::move(name)) {}
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  TemporaryName(TemporaryName&&) = delete;
  TemporaryName& operator=(TemporaryName&&) = delete;
  ~TemporaryName();

  const std::string& name() const { return name_; }
  void keep() { kept_ = true; }

 private:
  int folder_;
  std::string name_;
  bool kept_ = false;
};

#endif
