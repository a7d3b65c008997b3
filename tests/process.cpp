#include "process.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#ifndef QUIMBREL_BINARY
#error "QUIMBREL_BINARY must name the program under test"
#endif

int statusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) {
    return WEXITSTATUS(waitStatus);
  }
  return endedBy(WTERMSIG(waitStatus));
}

namespace {

void check(bool ok, const std::string& what) {
  if (!ok) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
  }
}

// The environment of the tests with 'extra' ("NAME=value") added, each entry
// replacing any variable of its name.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    const bool replaced = std::any_of(extra.begin(), extra.end(), [name](const std::string& added) {
      return added.size() > name.size() && added.compare(0, name.size(), name) == 0 &&
             added[name.size()] == '=';
    });
    if (!replaced) {
      entries.emplace_back(text);
    }
  }
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

// Runs in the child after fork: only async-signal-safe calls until exec, so
// the environment ('variables', ending in a null pointer) is made before.
[[noreturn]] void execProgram(const char* program, const std::string& folder, int in, int out, int err,
                              const RunOptions& options, char* const* variables) {
  if (::chdir(folder.c_str()) != 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
      ::dup2(err, STDERR_FILENO) < 0) {
    ::_exit(126);
  }
  for (const int fd : options.closedDescriptors) {
    ::close(fd);
  }
  // The program starts as from a shell's foreground, whatever the test
  // runner was started with: a runner in the background ignores SIGINT, and
  // the program keeps a signal ignored.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (const int signal : {SIGHUP, SIGINT, SIGTERM}) {
    if (::signal(signal, SIG_DFL) == SIG_ERR) {
      ::_exit(126);
    }
  }
  if (options.fileSizeLimit) {
    // The default action, whatever the test runner was started with.
    if (::signal(SIGXFSZ, SIG_DFL) == SIG_ERR) {
      ::_exit(126);
    }
    const rlimit limit{static_cast<rlim_t>(*options.fileSizeLimit),
                       static_cast<rlim_t>(*options.fileSizeLimit)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      ::_exit(126);
    }
  }
  if (options.addressSpaceLimit) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0) {
      ::_exit(126);
    }
    limit.rlim_cur = static_cast<rlim_t>(*options.addressSpaceLimit);
    if (::setrlimit(RLIMIT_AS, &limit) != 0) {
      ::_exit(126);
    }
  }
  if (options.user && (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(*options.user)) != 0 ||
                       ::setuid(*options.user) != 0)) {
    ::_exit(126);
  }
  std::array<char, sizeof "quimbrel"> name{"quimbrel"};
  const std::array<char*, 2> arguments{name.data(), nullptr};
  ::execve(program, arguments.data(), variables);
  ::_exit(127);
}

std::string slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The program's standard output as 'options' ask, its reading end in 'slow'
// for a slow reader, else -1.
int openOutput(const TempFolder& io, const RunOptions& options, int& slow) {
  std::array<int, 2> ends{};
  if (options.outputClosed) {
    check(::pipe2(ends.data(), O_CLOEXEC) == 0, "pipe");
    ::close(ends[0]);
    return ends[1];
  }
  if (options.outputNeverRead) {
    check(::pipe2(ends.data(), O_CLOEXEC) == 0, "pipe");
    slow = ends[0];
    return ends[1];
  }
  if (options.slowNonBlockingOutput) {
    // Both ends non-blocking: the program's, to be found full; ours, so that
    // reading it never keeps the timeout from being checked.
    check(::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) == 0, "pipe");
    slow = ends[0];
    return ends[1];
  }
  return ::open(io.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

// The program's standard error as 'options' ask, its reading end in 'slow'
// for a slow reader, else -1.
int openErrors(const TempFolder& io, const RunOptions& options, int& slow) {
  if (options.slowNonBlockingErrors) {
    std::array<int, 2> ends{};
    check(::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) == 0, "pipe");
    slow = ends[0];
    return ends[1];
  }
  return ::open(io.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

// The entries of 'strings' as execve takes them, ending in a null pointer.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& entry : strings) {
    pointers.push_back(entry.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

void closeIfOpen(int fd) {
  if (fd >= 0) {
    ::close(fd);
  }
}

// Reads what 'fd' holds, up to a small piece, onto 'into'; true when it got
// some. At the end of the pipe, closes 'fd' and sets it to -1.
bool readPiece(int& fd, std::string& into) {
  if (fd < 0) {
    return false;
  }
  std::array<char, 4096> piece{};
  const ssize_t count = ::read(fd, piece.data(), piece.size());
  if (count > 0) {
    into.append(piece.data(), static_cast<std::size_t>(count));
    return true;
  }
  if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
    ::close(fd);
    fd = -1;
  }
  return false;
}

}  // namespace

TempFolder::TempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quimbrel-test.XXXXXX";
  check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempFolder::write(const std::string& name, const std::string& content) const {
  std::ofstream stream(file(name), std::ios::binary | std::ios::trunc);
  stream << content;
  check(static_cast<bool>(stream.flush()), "write " + name);
}

std::optional<std::string> TempFolder::read(const std::string& name) const {
  struct stat status {};
  if (::stat(file(name).c_str(), &status) != 0) {
    return std::nullopt;
  }
  return slurp(file(name));
}

std::vector<std::string> files(const TempFolder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// The program to run. Another user may not reach the build folder (a checkout
// under /root, say): that user runs a copy of the program, made in 'copy', a
// folder open to all.
std::string programFor(const RunOptions& options, std::optional<TempFolder>& copy) {
  if (!options.user) {
    return QUIMBREL_BINARY;
  }
  copy.emplace();
  std::string program = copy->file("quimbrel");
  std::filesystem::copy_file(QUIMBREL_BINARY, program);
  check(::chmod(copy->path().c_str(), 0755) == 0 && ::chmod(program.c_str(), 0755) == 0, "chmod");
  return program;
}

}  // namespace

RunResult runProgram(const std::string& folder, const std::string& input, const RunOptions& options) {
  // Input and output go through files beside the program's folder, so that
  // neither side can block on a full pipe and the folder holds only its own.
  const TempFolder io;
  io.write("in", input);
  const int in = ::open(options.inputPath.value_or(io.file("in")).c_str(), O_RDONLY | O_CLOEXEC);
  int slowOutput = -1;
  const int out = openOutput(io, options, slowOutput);
  int slowErrors = -1;
  const int err = openErrors(io, options, slowErrors);
  check(in >= 0 && out >= 0 && err >= 0, "open");
  std::vector<std::string> environment = environmentWith(options.environment);
  std::vector<char*> variables = pointersTo(environment);
  std::optional<TempFolder> programCopy;
  const std::string program = programFor(options, programCopy);

  const pid_t pid = ::fork();
  check(pid >= 0, "fork");
  if (pid == 0) {
    execProgram(program.c_str(), folder, in, out, err, options, variables.data());
  }
  ::close(in);
  ::close(out);
  ::close(err);

  RunResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  int waitStatus = 0;
  bool exited = false;
  std::string slowlyRead;
  std::string slowlyReadErrors;
  bool signalled = false;
  while (!exited || slowOutput >= 0 || slowErrors >= 0) {
    if (!exited) {
      const pid_t done = ::waitpid(pid, &waitStatus, WNOHANG);
      check(done >= 0, "waitpid");
      exited = done == pid;
    }
    if (options.signalWhen && !signalled && !exited && options.signalWhen->second()) {
      ::kill(pid, options.signalWhen->first);
      signalled = true;
    }
    const bool readErrors = readPiece(slowErrors, slowlyReadErrors);
    if (options.outputNeverRead) {
      if (exited) {
        break;
      }
    } else if ((readPiece(slowOutput, slowlyRead) || readErrors) && exited) {
      // A small piece each round; once the program is gone, all that is left.
      continue;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      result.timedOut = true;
      if (!exited) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &waitStatus, 0);
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  closeIfOpen(slowOutput);
  closeIfOpen(slowErrors);
  result.status = statusOf(waitStatus);
  result.out = options.slowNonBlockingOutput ? slowlyRead : slurp(io.file("out"));
  result.err = options.slowNonBlockingErrors ? slowlyReadErrors : slurp(io.file("err"));
  return result;
}

pid_t startProgram(const std::string& folder, const std::string& input, const RunOptions& options) {
  const TempFolder io;
  io.write("in", input);
  const int in = ::open(io.file("in").c_str(), O_RDONLY | O_CLOEXEC);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  check(in >= 0 && null >= 0, "open");
  std::vector<std::string> environment = environmentWith(options.environment);
  std::vector<char*> variables = pointersTo(environment);
  RunOptions environmentOnly;
  environmentOnly.environment = options.environment;
  const pid_t pid = ::fork();
  check(pid >= 0, "fork");
  if (pid == 0) {
    execProgram(QUIMBREL_BINARY, folder, in, null, null, environmentOnly, variables.data());
  }
  // The child holds its own descriptor for the input, so the file may go now.
  ::close(in);
  ::close(null);
  return pid;
}

int waitProgram(pid_t pid, int timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int waitStatus = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &waitStatus, WNOHANG);
    check(done >= 0, "waitpid");
    if (done == pid) {
      return statusOf(waitStatus);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &waitStatus, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int waitProgram(pid_t pid) {
  int waitStatus = 0;
  check(::waitpid(pid, &waitStatus, 0) == pid, "waitpid");
  return statusOf(waitStatus);
}

bool waitUntil(const std::function<bool()>& condition, int timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

SystemCall systemCallOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  SystemCall call;
  file >> call.number >> call.fds >> call.count >> call.timeout;
  return call;
}
