// Shared by the unit tests that change what belongs to the whole process
// (signal handlers and masks, the terminal): each case runs in a child.
#ifndef QUIMBREL_TESTS_CHILD_PROCESS_H
#define QUIMBREL_TESTS_CHILD_PROCESS_H

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>

// In a child: ends it with status 1 after naming the line, when 'condition'
// fails.
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): names the line and the condition that failed
#define CHILD_CHECK(condition)                                                                        \
  do {                                                                                                \
    if (!(condition)) {                                                                               \
      static_cast<void>(std::fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition)); \
      ::_exit(1);                                                                                     \
    }                                                                                                 \
  } while (false)

// Runs 'body' in a child process; returns its wait status. 'whileStopped',
// if given, is called with the child's pid each time it stops.
inline int inChild(const std::function<void()>& body,
                   const std::function<void(pid_t)>& whileStopped = nullptr) {
  const pid_t child = ::fork();
  if (child == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  for (;;) {
    if (::waitpid(child, &status, WUNTRACED) != child) {
      return -1;
    }
    if (!WIFSTOPPED(status)) {
      return status;
    }
    if (whileStopped) {
      whileStopped(child);
    } else {
      ::kill(child, SIGCONT);
    }
  }
}

inline bool exitedCleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

#endif
