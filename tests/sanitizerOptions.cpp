// Built into the program and its tests when QUIMBREL_SANITIZE is on: every report ends the process with a
// status of its own, which no test expects, so that an end-to-end test sees a report in the program it runs
// however that test was started. Settings in ASAN_OPTIONS, UBSAN_OPTIONS and LSAN_OPTIONS still take
// precedence.

// The sanitizer runtimes look these functions up by their reserved names.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
extern "C" const char* __asan_default_options() {
  return "detect_leaks=1:halt_on_error=1:exitcode=86:detect_stack_use_after_return=1:"
         "check_initialization_order=1:strict_init_order=1:strict_string_checks=1";
}

extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:exitcode=87:print_stacktrace=1"; }

extern "C" const char* __lsan_default_options() { return "exitcode=86"; }

// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
