// Database texts, file checks and a process's state, as the end-to-end tests
// share them.
#ifndef QUIMBREL_TESTS_FIXTURES_H
#define QUIMBREL_TESTS_FIXTURES_H

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

// What a folder holds after a session that saved, and left nothing else.
const std::vector<std::string> ONLY_DATABASE{"database.txt"};

// The menu, as written to a pipe.
const std::string MENU =
    "\n-= Quimbrel =-\n\n"
    "(A)ll - Display all activities\n"
    "(S)pring - Show only spring activities\n"
    "S(u)mmer - Show only summer activities\n"
    "(F)all - Show only fall activities\n"
    "(W)inter - Show only winter activities\n"
    "(N)ew - Add new activity\n"
    "(Q)uit and save changes\n\n";

// A database line of an activity called 'title', as the dialogue helpers
// (dialogue.h) type it.
inline std::string recordLine(const std::string& title) { return title + "|Bay|u|Paddle|2012|8\n"; }

// How often 'part' occurs in 'text', counting occurrences that do not overlap.
inline std::size_t count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
    ++found;
  }
  return found;
}

// A database of 'count' records, each line ended by 'lineEnd'. With the
// default, a carriage return and a line end, its bytes change when it is saved
// again, so that old and new are told apart.
inline std::string largeDatabase(int count, const std::string& lineEnd = "\r\n") {
  std::string text = std::to_string(count) + lineEnd;
  for (int i = 0; i < count; ++i) {
    text += "Walk number ";
    text += std::to_string(i);
    text += "|The old mill by the river|s|A long walk along the water and back through the woods|2012|";
    text += std::to_string(i % 12 + 1);
    text += lineEnd;
  }
  return text;
}

inline std::string withoutCarriageReturns(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

// The identity of a file: what tells a replaced or rewritten file apart.
struct Stamp {
  ino_t inode;
  std::int64_t seconds;
  long nanoseconds;
  bool operator==(const Stamp& other) const {
    return inode == other.inode && seconds == other.seconds && nanoseconds == other.nanoseconds;
  }
};

inline Stamp stampOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return {status.st_ino, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}

// Waits until the file 'path' holds 'text', for at most 'timeoutSeconds'.
inline bool waitForFile(const std::string& path, const std::string& text, int timeoutSeconds = 20) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    std::ifstream file(path, std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (content.find(text) != std::string::npos) {
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Whether 'actual' is 'expected', a failure told by the sizes and the first
// difference: GoogleTest's diff of two texts takes memory by the product of
// their numbers of lines, gigabytes for a large database.
inline testing::AssertionResult sameText(const std::optional<std::string>& actual,
                                         const std::string& expected) {
  if (!actual) {
    return testing::AssertionFailure() << "no file";
  }
  if (*actual == expected) {
    return testing::AssertionSuccess();
  }
  const std::size_t shorter = std::min(actual->size(), expected.size());
  std::size_t at = 0;
  while (at < shorter && (*actual)[at] == expected[at]) {
    ++at;
  }
  return testing::AssertionFailure() << actual->size() << " bytes, " << expected.size()
                                     << " expected; from byte " << at << ": \"" << actual->substr(at, 60)
                                     << "\", expected \"" << expected.substr(at, 60) << "\"";
}

// Whether the process 'pid' is stopped (SIGSTOP), by /proc.
inline bool isStopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'T';
}

// Whether 'signal' waits to be taken by the process 'pid', by /proc.
inline bool pending(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if ((line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) &&
        ((std::stoull(line.substr(7), nullptr, 16) >> static_cast<unsigned>(signal - 1)) & 1U) != 0) {
      return true;
    }
  }
  return false;
}

#endif
