// Running the program with the call tracer (syscallTrace.cpp) preloaded, for
// the end-to-end tests of the save's steps.
#ifndef QUIMBREL_TESTS_TRACED_H
#define QUIMBREL_TESTS_TRACED_H

#include <string>
#include <utility>
#include <vector>

#include "process.h"

struct Traced {
  RunResult result;
  // The log, with what changes from run to run written as
  //   F           the program's folder
  //   #N          the number of an unnamed file
  //   .quimbrel-X a temporary name
  //   fd/N        a descriptor number
  std::vector<std::string> calls;
};

// The variables that preload the tracer into the program, as
// TerminalOptions::environment takes them: its log to 'log' (none when
// empty), the calls 'fail' names failed, and a stop at 'stop' (QUIMBREL_STOP;
// none when empty).
std::vector<std::pair<std::string, std::string>> tracerVariables(const std::string& log,
                                                                 const std::string& fail = "",
                                                                 const std::string& stop = "");

// The same as RunOptions::environment takes them ("NAME=value").
std::vector<std::string> tracerEnvironment(const std::string& log, const std::string& fail,
                                           const std::string& stop = "");

// Runs the program in 'folder' with 'input', the tracer preloaded and the
// calls named in 'fail' failed as QUIMBREL_FAIL says (syscallTrace.cpp), as
// 'options' say besides.
Traced runTraced(const TempFolder& folder, const std::string& input, const std::string& fail,
                 RunOptions options = {});

#endif
