/*
 * Runs the program with a preloaded library that logs its system calls, and returns the program's
 * result together with that log, one entry per line. The tracer is steered through environment
 * variables alone: they are built as pairs, joined to NAME=value entries and added to the run's
 * options. The log is read once the run has returned, and the parts that differ between runs, such
 * as folder names and numbers, are replaced by fixed marks so that tests can compare the lines.
 */
#include "traced.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "process.h"

#ifndef QUIMBREL_TRACE_LIBRARY
#error "QUIMBREL_TRACE_LIBRARY must name the library that traces the program's system calls"
#endif

namespace {

std::string readFile(const std::string& path) {
  // A file that can't be opened reads as an empty string, so a missing log yields no calls.
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Replaces each 'prefix' in 'text', with the run of 'run' characters after
// it, by 'replacement'.
void replaceAll(std::string& text, const std::string& prefix, const std::string& run,
                const std::string& replacement) {
  for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at)) {
    // With an empty 'run' the match ends right after the prefix; with digits, "#12 #7" becomes "#N
    // #N".
    std::size_t end = text.find_first_not_of(run, at + prefix.size());
    if (end == std::string::npos) {
      end = text.size();
    }
    text.replace(at, end - at, replacement);
    // Going on behind the replacement keeps the loop finite when the replacement contains the
    // prefix, as "#N" contains "#".
    at += replacement.size();
  }
}

}  // namespace

std::vector<std::pair<std::string, std::string>> tracerVariables(const std::string& log,
                                                                 const std::string& fail,
                                                                 const std::string& stop) {
  // An ASan runtime wants to be loaded first, ahead of any preloaded library.
  const char* asanOptions = std::getenv("ASAN_OPTIONS");
  // Options already set in ASAN_OPTIONS are kept in front of the added one; the null check is
  // needed because getenv returns null for an unset variable.
  return {
      {"LD_PRELOAD", QUIMBREL_TRACE_LIBRARY},
      {"QUIMBREL_TRACE", log},
      {"QUIMBREL_FAIL", fail},
      {"QUIMBREL_STOP", stop},
      {"ASAN_OPTIONS", std::string(asanOptions != nullptr ? asanOptions : "") + ":verify_asan_link_order=0"},
  };
}

std::vector<std::string> tracerEnvironment(const std::string& log, const std::string& fail,
                                           const std::string& stop) {
  std::vector<std::string> entries;
  for (const auto& [name, value] : tracerVariables(log, fail, stop)) {
    entries.push_back(name);
    entries.back().append("=").append(value);
  }
  return entries;
}

Traced runTraced(const TempFolder& folder, const std::string& input, const std::string& fail,
                 RunOptions options) {
  // The log has a folder of its own, so it never shows up among the files in the folder under
  // test.
  const TempFolder logFolder;
  const std::string log = logFolder.file("log");
  const std::vector<std::string> tracer = tracerEnvironment(log, fail);
  options.environment.insert(options.environment.end(), tracer.begin(), tracer.end());
  if (options.user) {
    // Another user may not reach the build folder: a copy of the tracer, and
    // the log, in a folder open to all.
    const std::string library = logFolder.file("trace.so");
    std::filesystem::copy_file(QUIMBREL_TRACE_LIBRARY, library);
    std::filesystem::permissions(logFolder.path(), std::filesystem::perms::all);
    std::filesystem::permissions(library, std::filesystem::perms::all);
    for (std::string& entry : options.environment) {
      // rfind from position 0 tests only the start of the entry, which already names the library
      // in the build folder.
      if (entry.rfind("LD_PRELOAD=", 0) == 0) {
        entry = "LD_PRELOAD=" + library;
      }
    }
  }
  Traced traced;
  traced.result = runProgram(folder.path(), input, options);

  // Resolves symbolic links in the folder's path, so that it matches calls logged with the
  // resolved path; a file "database.txt" in it then reads "F/database.txt".
  const std::string where = std::filesystem::canonical(folder.path()).string();
  std::istringstream lines(readFile(log));
  for (std::string line; std::getline(lines, line);) {
    replaceAll(line, where, "", "F");
    replaceAll(line, "#", "0123456789", "#N");
    replaceAll(line, "/proc/self/fd/", "0123456789", "/proc/self/fd/N");
    replaceAll(line, ".quimbrel-", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789",
               ".quimbrel-X");
    traced.calls.push_back(line);
  }
  return traced;
}
