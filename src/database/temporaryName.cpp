#include "database/temporaryName.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace {

constexpr std::string_view PREFIX = ".quimbrel-";
constexpr std::size_t RANDOM_LETTERS = 6;
constexpr std::string_view LETTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

}  // namespace

std::string temporaryName() {
  static std::uint64_t calls = 0;
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    // Names are tried until one is free, so they need only differ often.
    bits = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (static_cast<std::uint64_t>(::getpid()) << 32U);
  }
  bits += ++calls * 0x9e3779b97f4a7c15U;
  std::string name(PREFIX);
  for (std::size_t i = 0; i < RANDOM_LETTERS; ++i) {
    name += LETTERS[bits % LETTERS.size()];
    bits /= LETTERS.size();
  }
  return name;
}

bool isTemporaryName(std::string_view name) {
  if (name.size() != PREFIX.size() + RANDOM_LETTERS || name.substr(0, PREFIX.size()) != PREFIX) {
    return false;
  }
  return std::all_of(name.begin() + PREFIX.size(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

TemporaryName::~TemporaryName() {
  if (!kept_) {
    ::unlinkat(folder_, name_.c_str(), 0);
  }
}
