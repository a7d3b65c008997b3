#include "database/temporaryName.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace {

// Short, to fit beside any name in a folder entry, and hidden from listings.
constexpr std::string_view PREFIX = ".quimbrel-";
constexpr std::size_t RANDOM_LETTERS = 6;
constexpr std::string_view LETTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

}  // namespace

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSmall(char c) { return c >= 'a' && c <= 'z'; }
bool isCapital(char c) { return c >= 'A' && c <= 'Z'; }

// Whether 'letters' hold a digit, a small letter and a capital, as no word
// does: a user's own file named so (".quimbrel-backup") is never taken for
// one of the save's.
bool mixed(std::string_view letters) {
  return std::any_of(letters.begin(), letters.end(), isDigit) &&
         std::any_of(letters.begin(), letters.end(), isSmall) &&
         std::any_of(letters.begin(), letters.end(), isCapital);
}

}  // namespace

std::string temporaryName() {
  static std::uint64_t calls = 0;
  for (;;) {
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
    // About one name in three lacks one of the three kinds: drawn again.
    if (mixed(std::string_view(name).substr(PREFIX.size()))) {
      return name;
    }
  }
}

bool isTemporaryName(std::string_view name) {
  if (name.size() != PREFIX.size() + RANDOM_LETTERS || name.substr(0, PREFIX.size()) != PREFIX) {
    return false;
  }
  const std::string_view letters = name.substr(PREFIX.size());
  return std::all_of(letters.begin(), letters.end(),
                     [](char c) { return isDigit(c) || isSmall(c) || isCapital(c); }) &&
         mixed(letters);
}

TemporaryName::~TemporaryName() {
  if (!kept_) {
    ::unlinkat(folder_, name_.c_str(), 0);
  }
}
