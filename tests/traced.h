// Running the program with the call tracer (syscallTrace.cpp) preloaded, for
// the end-to-end tests of the save's steps.
#ifndef QUIMBREL_TESTS_TRACED_H
#define QUIMBREL_TESTS_TRACED_H

#include <string>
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

// Runs the program in 'folder' with 'input', the tracer preloaded and the
// calls named in 'fail' failed as QUIMBREL_FAIL says (syscallTrace.cpp).
Traced runTraced(const TempFolder& folder, const std::string& input, const std::string& fail);

#endif
