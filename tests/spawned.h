// Starting the built program with standard descriptors of the test's choosing
// (pipes it holds), for tests that act while the program runs.
#ifndef QUIMBREL_TESTS_SPAWNED_H
#define QUIMBREL_TESTS_SPAWNED_H

#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#ifndef QUIMBREL_BINARY
#error "QUIMBREL_BINARY must name the program under test"
#endif

struct SpawnOptions {
  // "NAME=value" entries added to the program's environment.
  std::vector<std::string> environment;
  // The program's soft and hard RLIMIT_FSIZE; SIGXFSZ as by default.
  std::optional<long> fileSizeLimit;
  // Runs the program as this user, with the group of the same number and no
  // others: a user for whom permission bits count, as they do not for root.
  std::optional<uid_t> user;
  // Blocked in the program's signal mask as it starts, as some launchers
  // leave them.
  std::vector<int> blockedSignals;
};

// Starts the program in 'folder' with 'in', 'out' and 'err' as its standard
// descriptors (the test's stay open); returns its process id, to be waited
// for with waitProgram (process.h).
inline pid_t spawnProgram(const std::string& folder, int in, int out, int err,
                          const SpawnOptions& options = {}) {
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    environment.emplace_back(*variable);
  }
  environment.insert(environment.end(), options.environment.begin(), options.environment.end());
  std::vector<char*> variables;
  variables.reserve(environment.size() + 1);
  for (std::string& variable : environment) {
    variables.push_back(variable.data());
  }
  variables.push_back(nullptr);
  std::string program = QUIMBREL_BINARY;
  std::vector<char*> arguments = {program.data(), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls until exec.
    if (::chdir(folder.c_str()) != 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
        ::dup2(err, STDERR_FILENO) < 0) {
      ::_exit(126);
    }
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : options.blockedSignals) {
      sigaddset(&blocked, signal);
    }
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXFSZ}) {
      static_cast<void>(::signal(signal, SIG_DFL));
    }
    if (options.fileSizeLimit) {
      const rlimit limit{static_cast<rlim_t>(*options.fileSizeLimit),
                         static_cast<rlim_t>(*options.fileSizeLimit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        ::_exit(126);
      }
    }
    if (options.user && (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(*options.user)) != 0 ||
                         ::setuid(*options.user) != 0)) {
      ::_exit(126);
    }
    ::execve(program.c_str(), arguments.data(), variables.data());
    ::_exit(127);
  }
  return pid;
}

#endif
