// Preloaded (LD_PRELOAD) into the program by the end-to-end save tests: logs
// the system calls that make a save last, and fails them on request.
//
// QUIMBREL_TRACE=FILE appends one line a call to FILE, written whole with one
// write(2) in append mode:
//   fsync file PATH = RESULT          fsync or fdatasync, of a regular file
//   fsync folder PATH = RESULT        ... or of a folder
//   openat tmpfile FOLDER = RESULT    an unnamed file (O_TMPFILE)
//   openat create PATH = RESULT       a file that may be created (O_CREAT)
//   linkat FROM TO = RESULT
//   rename FROM TO = RESULT           rename, renameat or renameat2
//   syncfs PATH = RESULT              syncfs, of the file system PATH is on
//   unlink PATH = RESULT              unlink or unlinkat
//   malloc = ENOMEM                   an allocation failed on request
// and, with QUIMBREL_TRACE_LOOKS=1 as well, what a save looks at:
//   open read PATH = RESULT           open, open64 or openat, with no O_CREAT
//   flock PATH = RESULT               a lock taken or given up
//   fdopendir PATH = RESULT           a folder listed
//   pthread_create = RESULT           a thread started
// A path given relative to a folder descriptor is shown after that folder's
// path ("." as the folder alone); a descriptor alone is shown as /proc/self/fd shows it, which for an
// unnamed file reads like "/folder/#1234 (deleted)". RESULT is "ok" or the
// error's name. Other opens are not logged.
//
// QUIMBREL_FAIL=CALL:ERROR[,CALL:ERROR...] fails calls without making them:
//   fsync      every fsync or fdatasync of a regular file
//   dirfsync   the first fsync or fdatasync of a folder
//   dirfsyncs  every fsync or fdatasync of a folder
//   tmpfile    every open of an unnamed file
//   emptylink  every linkat that names a descriptor (AT_EMPTY_PATH)
//   linkat     every linkat
//   rename     every rename, renameat and renameat2
// ERROR is a name from ERRORS below, such as EIO.
//
// QUIMBREL_STOP=WHERE stops the program (SIGSTOP) once, at the moment named,
// so that a test can act on it there (kill it, send it a signal) and then
// continue it or not:
//   before:N   before the Nth logged call, counted from 1 in all threads
//   after:N    after the Nth logged call
//   load       before the first read of a regular file (the database's load)
//   input      before the first read of standard input
//   terminal   before the first read of a terminal: between the program's
//              wait for a key and its read of it
//
// QUIMBREL_RAISE=SIGNAL[,SIGNAL...] (numbers) makes the program, at the
// moment QUIMBREL_STOP names and in place of the stop, send itself these
// signals one right after the other. A signal that the program does not
// block is taken before the call that sends it returns: the order in which
// they are taken is then the order given here. Sent by another process, two
// signals pending together are taken lowest number first.
//
// A wait to write that does not end at once (output held with Ctrl-S, a full
// pipe) is logged as "wait write" as it begins, and as "wait write over" as
// it ends.
//
// QUIMBREL_HOLD_TERMINAL_WRITE=PATH:TEXT holds back each write to a terminal
// whose bytes hold TEXT, after a line "write terminal" in the log, until the
// file PATH exists, so that a test can act between the program's wait for the
// screen and its write to it.
//
// QUIMBREL_HOLD_TMPFILE=PATH holds every open of an unnamed file back, after
// a line "hold tmpfile" in the log, until the file PATH exists, so that a
// test can send signals while a save runs. Signals that come meanwhile do
// not end the hold.
//
// QUIMBREL_FAIL_ALLOCATION_AFTER_KEY=HH fails the first malloc (which the
// program's operator new calls) made after a read of a terminal has returned
// the byte HH (two hex digits), once: memory that runs out while that key is
// decoded. HH:N lets N allocations through first, so that a test can fail
// each allocation of what the key sets off in turn. Every other goes to the
// malloc that follows this library (the C library's, or a sanitizer's).
//
// Plain C inside: it runs inside another program and its sanitizers, before
// and around anything that program has set up.

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

struct ErrorName {
  const char* name;
  int value;
};

constexpr std::array<ErrorName, 11> ERRORS = {{{"EIO", EIO},
                                               {"ENOSPC", ENOSPC},
                                               {"EDQUOT", EDQUOT},
                                               {"EXDEV", EXDEV},
                                               {"EOPNOTSUPP", EOPNOTSUPP},
                                               {"EISDIR", EISDIR},
                                               {"EINVAL", EINVAL},
                                               {"ENOENT", ENOENT},
                                               {"EPERM", EPERM},
                                               {"EACCES", EACCES},
                                               {"EROFS", EROFS}}};

// Each one-time failure is spent by the call it fails.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables): the state of one process
bool folderSyncFailed = false;
bool allocationFailed = false;
// Set in the reading thread; the save's thread allocates too.
std::atomic<bool> allocationToFail{false};
std::atomic<long> allocationsToLetThrough{0};
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

// The logged calls so far, in all threads.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): the state of one process
std::atomic<int> loggedCalls{0};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): the state of one process
std::atomic<bool> loadReached{false};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): the state of one process
std::atomic<bool> inputReached{false};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): the state of one process
std::atomic<bool> terminalReached{false};

// Whether QUIMBREL_STOP names 'where' (and the call 'number', when not 0).
bool stopAsked(const char* where, int number) {
  const char* setting = std::getenv("QUIMBREL_STOP");
  if (setting == nullptr) {
    return false;
  }
  const std::size_t length = std::strlen(where);
  if (std::strncmp(setting, where, length) != 0) {
    return false;
  }
  if (number == 0) {
    return setting[length] == '\0';
  }
  return setting[length] == ':' && std::strtol(setting + length + 1, nullptr, 10) == number;
}

// Stops the whole program until it is continued, or sends it the signals
// QUIMBREL_RAISE names.
void stopHere() {
  const char* raised = std::getenv("QUIMBREL_RAISE");
  if (raised == nullptr || *raised == '\0') {
    static_cast<void>(::raise(SIGSTOP));
    return;
  }
  for (char* next = nullptr;; raised = next + 1) {
    static_cast<void>(::raise(static_cast<int>(std::strtol(raised, &next, 10))));
    if (*next != ',') {
      return;
    }
  }
}

// Waits until the file 'path' exists: a test lets a held call go on by making
// it.
void waitForFile(const char* path) {
  const timespec tick{0, 1000000};
  while (::access(path, F_OK) != 0) {
    ::nanosleep(&tick, nullptr);
  }
}

// Numbers a logged call about to be made, stopping before it if asked.
int beginCall() {
  const int number = ++loggedCalls;
  if (stopAsked("before", number)) {
    stopHere();
  }
  return number;
}

// Stops after the call 'number' if asked.
void endCall(int number) {
  if (stopAsked("after", number)) {
    stopHere();
  }
}

// Stops before the first read of a terminal, of standard input or of a
// regular file, if asked.
void beforeRead(int fd) {
  const char* stop = std::getenv("QUIMBREL_STOP");
  if (stop == nullptr || *stop == '\0') {
    return;
  }
  if (::isatty(fd) != 0) {
    if (!terminalReached.exchange(true) && stopAsked("terminal", 0)) {
      stopHere();
    }
    return;
  }
  if (fd == STDIN_FILENO) {
    if (!inputReached.exchange(true) && stopAsked("input", 0)) {
      stopHere();
    }
    return;
  }
  struct stat status {};
  if (!loadReached.load() && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
      !loadReached.exchange(true) && stopAsked("load", 0)) {
    stopHere();
  }
}

// One line of the log, cut short rather than overrun.
struct Line {
  std::array<char, std::size_t{3} * PATH_MAX> text{};
  std::size_t used = 0;

  void add(const char* part) {
    for (; *part != '\0' && used + 1 < text.size(); ++part) {
      text[used++] = *part;
    }
  }
};

// The error QUIMBREL_FAIL asks of 'call', or 0.
int injected(const char* call) {
  const char* setting = std::getenv("QUIMBREL_FAIL");
  const std::size_t callLength = std::strlen(call);
  while (setting != nullptr && *setting != '\0') {
    const char* end = std::strchr(setting, ',');
    const std::size_t length =
        end == nullptr ? std::strlen(setting) : static_cast<std::size_t>(end - setting);
    if (length > callLength && std::strncmp(setting, call, callLength) == 0 && setting[callLength] == ':') {
      const char* error = setting + callLength + 1;
      const std::size_t errorLength = length - callLength - 1;
      for (const ErrorName& known : ERRORS) {
        if (std::strlen(known.name) == errorLength && std::strncmp(known.name, error, errorLength) == 0) {
          return known.value;
        }
      }
    }
    setting = end == nullptr ? nullptr : end + 1;
  }
  return 0;
}

void addResult(Line& line, int result, int error) {
  line.add(" = ");
  if (result >= 0) {
    line.add("ok");
    return;
  }
  for (const ErrorName& known : ERRORS) {
    if (known.value == error) {
      line.add(known.name);
      return;
    }
  }
  std::array<char, 16> number{};
  (void)std::snprintf(number.data(), number.size(), "errno %d", error);
  line.add(number.data());
}

void addDescriptor(Line& line, int fd) {
  std::array<char, PATH_MAX> path{};
  if (fd == AT_FDCWD) {
    line.add(::getcwd(path.data(), path.size()) != nullptr ? path.data() : "?");
    return;
  }
  std::array<char, 32> link{};
  (void)std::snprintf(link.data(), link.size(), "/proc/self/fd/%d", fd);
  const ssize_t length = ::readlink(link.data(), path.data(), path.size() - 1);
  line.add(length > 0 ? path.data() : "?");
}

// Where 'path' relative to the folder 'fd' leads.
void addPath(Line& line, int fd, const char* path) {
  line.add(" ");
  if (path != nullptr && (path[0] == '/' || (fd == AT_FDCWD && path[0] != '\0'))) {
    line.add(path);
    return;
  }
  addDescriptor(line, fd);
  if (path != nullptr && path[0] != '\0' && std::strcmp(path, ".") != 0) {
    line.add("/");
    line.add(path);
  }
}

void writeLine(Line& line) {
  const char* file = std::getenv("QUIMBREL_TRACE");
  if (file == nullptr || *file == '\0') {
    return;
  }
  line.add("\n");
  if (line.text[line.used - 1] != '\n') {
    line.text[line.used - 1] = '\n';
  }
  const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    (void)::write(fd, line.text.data(), line.used);
    (void)::close(fd);
  }
}

template <typename Function>
Function next(const char* name) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym hands functions out as void*
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

using SyncFunction = int (*)(int);

int tracedSync(SyncFunction real, int fd) {
  struct stat status {};
  const bool known = ::fstat(fd, &status) == 0;
  const bool folder = known && S_ISDIR(status.st_mode);
  int error = 0;
  if (folder) {
    error = injected("dirfsyncs");
    if (error == 0 && !folderSyncFailed) {
      error = injected("dirfsync");
      folderSyncFailed = error != 0;
    }
  } else if (known && S_ISREG(status.st_mode)) {
    // Every time: a save that writes its content ahead and then, after a
    // failure there, once more must fail both times.
    error = injected("fsync");
  }
  const int number = beginCall();
  int result = -1;
  if (error == 0) {
    result = real(fd);
    error = result == 0 ? 0 : errno;
  }
  Line line;
  line.add(folder ? "fsync folder" : "fsync file");
  addPath(line, fd, "");
  addResult(line, result, error);
  writeLine(line);
  endCall(number);
  errno = error;
  return result;
}

// Logs a call on two paths and returns its result with errno as it left it.
int logged(int number, const char* call, int result, int error, int fromFd, const char* from, int toFd,
           const char* to) {
  Line line;
  line.add(call);
  addPath(line, fromFd, from);
  addPath(line, toFd, to);
  addResult(line, result, error);
  writeLine(line);
  endCall(number);
  errno = error;
  return result;
}

// Whether QUIMBREL_TRACE_LOOKS asks for the calls that only look.
bool looksTraced() {
  const char* setting = std::getenv("QUIMBREL_TRACE_LOOKS");
  return setting != nullptr && std::strcmp(setting, "1") == 0;
}

// Logs a call that only looks, made on 'path' relative to 'fd'.
void logLook(const char* call, int fd, const char* path, int result, int error) {
  Line line;
  line.add(call);
  addPath(line, fd, path);
  addResult(line, result, error);
  writeLine(line);
}

using PathOpenFunction = int (*)(const char*, int, ...);

int tracedOpen(PathOpenFunction real, const char* path, int flags, mode_t mode) {
  const int result = real(path, flags, mode);
  const int error = result >= 0 ? 0 : errno;
  if ((flags & O_CREAT) == 0 && (flags & O_TMPFILE) != O_TMPFILE && looksTraced()) {
    logLook("open read", AT_FDCWD, path, result, error);
  }
  errno = error;
  return result;
}

// The mode that follows the flags of open, open64 and openat when a file may
// be created (see open(2)); 0 otherwise, where there is none to read.
mode_t modeArgument(int flags, std::va_list arguments) {
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-bounds-array-to-pointer-decay): va_list is an array on x86-64
    return va_arg(arguments, mode_t);
  }
  return 0;
}

}  // namespace

// The C library declares these with parameter names reserved to it.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
extern "C" {

int fsync(int fd) {
  static const auto real = next<SyncFunction>("fsync");
  return tracedSync(real, fd);
}

int fdatasync(int fd) {
  static const auto real = next<SyncFunction>("fdatasync");
  return tracedSync(real, fd);
}

int syncfs(int fd) {
  static const auto real = next<SyncFunction>("syncfs");
  const int number = beginCall();
  const int result = real(fd);
  const int error = result == 0 ? 0 : errno;
  Line line;
  line.add("syncfs");
  addPath(line, fd, "");
  addResult(line, result, error);
  writeLine(line);
  endCall(number);
  errno = error;
  return result;
}

// NOLINTNEXTLINE(cert-dcl50-cpp): the C library's open is variadic, and this stands in for it
int open(const char* path, int flags, ...) {
  static const auto real = next<PathOpenFunction>("open");
  // NOLINTBEGIN(cppcoreguidelines-pro-bounds-array-to-pointer-decay): va_list is an array on x86-64
  std::va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  // NOLINTEND(cppcoreguidelines-pro-bounds-array-to-pointer-decay)
  return tracedOpen(real, path, flags, mode);
}

// NOLINTNEXTLINE(cert-dcl50-cpp): as open
int open64(const char* path, int flags, ...) {
  static const auto real = next<PathOpenFunction>("open64");
  // NOLINTBEGIN(cppcoreguidelines-pro-bounds-array-to-pointer-decay): va_list is an array on x86-64
  std::va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  // NOLINTEND(cppcoreguidelines-pro-bounds-array-to-pointer-decay)
  return tracedOpen(real, path, flags, mode);
}

int flock(int fd, int operation) noexcept {
  using FlockFunction = int (*)(int, int);
  static const auto real = next<FlockFunction>("flock");
  const int result = real(fd, operation);
  const int error = result == 0 ? 0 : errno;
  if (looksTraced()) {
    logLook("flock", fd, "", result, error);
  }
  errno = error;
  return result;
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) noexcept {
  using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real = next<CreateFunction>("pthread_create");
  const int result = real(thread, attributes, start, argument);
  if (looksTraced()) {
    Line line;
    line.add("pthread_create");
    addResult(line, result == 0 ? 0 : -1, result);
    writeLine(line);
  }
  return result;
}

DIR* fdopendir(int fd) {
  using FdopendirFunction = DIR* (*)(int);
  static const auto real = next<FdopendirFunction>("fdopendir");
  DIR* const result = real(fd);
  const int error = result != nullptr ? 0 : errno;
  if (looksTraced()) {
    logLook("fdopendir", fd, "", result != nullptr ? 0 : -1, error);
  }
  errno = error;
  return result;
}

// NOLINTNEXTLINE(cert-dcl50-cpp): the C library's openat is variadic, and this stands in for it
int openat(int dirFd, const char* path, int flags, ...) {
  using OpenFunction = int (*)(int, const char*, int, ...);
  static const auto real = next<OpenFunction>("openat");
  const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
  // NOLINTBEGIN(cppcoreguidelines-pro-bounds-array-to-pointer-decay): va_list is an array on x86-64
  std::va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  // NOLINTEND(cppcoreguidelines-pro-bounds-array-to-pointer-decay)
  const char* hold = unnamed ? std::getenv("QUIMBREL_HOLD_TMPFILE") : nullptr;
  if (hold != nullptr && *hold != '\0') {
    Line line;
    line.add("hold tmpfile");
    writeLine(line);
    waitForFile(hold);
  }
  const bool logged = unnamed || (flags & O_CREAT) != 0;
  const int number = logged ? beginCall() : 0;
  int error = unnamed ? injected("tmpfile") : 0;
  int result = -1;
  if (error == 0) {
    result = real(dirFd, path, flags, mode);
    error = result >= 0 ? 0 : errno;
  }
  if (!logged && looksTraced()) {
    logLook("open read", dirFd, path, result, error);
  }
  if (logged) {
    Line line;
    line.add(unnamed ? "openat tmpfile" : "openat create");
    addPath(line, dirFd, path);
    addResult(line, result, error);
    writeLine(line);
    endCall(number);
  }
  errno = error;
  return result;
}

ssize_t read(int fd, void* buffer, size_t size) {
  using ReadFunction = ssize_t (*)(int, void*, size_t);
  static const auto real = next<ReadFunction>("read");
  beforeRead(fd);
  const ssize_t count = real(fd, buffer, size);
  const char* key = std::getenv("QUIMBREL_FAIL_ALLOCATION_AFTER_KEY");
  if (key != nullptr && count > 0 && !allocationFailed && ::isatty(fd) != 0 &&
      std::memchr(buffer, static_cast<int>(std::strtol(key, nullptr, 16)), static_cast<std::size_t>(count)) !=
          nullptr) {
    const char* skip = std::strchr(key, ':');
    allocationsToLetThrough = skip != nullptr ? std::strtol(skip + 1, nullptr, 10) : 0;
    allocationToFail = true;
  }
  return count;
}

int ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) {
  using PpollFunction = int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*);
  static const auto real = next<PpollFunction>("ppoll");
  bool forOutput = false;
  for (nfds_t i = 0; i < count; ++i) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-bounds-pointer-arithmetic): poll's own array
    forOutput = forOutput || (fds[i].events & POLLOUT) != 0;
  }
  if (forOutput) {
    // Asked at once first: only a wait that does not end at once is logged.
    const timespec now{0, 0};
    const int ready = real(fds, count, &now, mask);
    if (ready != 0) {
      return ready;
    }
    Line begun;
    begun.add("wait write");
    writeLine(begun);
    const int result = real(fds, count, timeout, mask);
    const int error = errno;
    Line over;
    over.add("wait write over");
    writeLine(over);
    errno = error;
    return result;
  }
  return real(fds, count, timeout, mask);
}

ssize_t write(int fd, const void* buffer, size_t size) {
  using WriteFunction = ssize_t (*)(int, const void*, size_t);
  static const auto real = next<WriteFunction>("write");
  const char* hold = std::getenv("QUIMBREL_HOLD_TERMINAL_WRITE");
  const char* text = hold != nullptr ? std::strchr(hold, ':') : nullptr;
  if (text != nullptr && ::memmem(buffer, size, text + 1, std::strlen(text + 1)) != nullptr &&
      ::isatty(fd) != 0) {
    Line line;
    line.add("write terminal");
    writeLine(line);
    waitForFile(std::string(hold, text).c_str());
  }
  return real(fd, buffer, size);
}

// The C library's own, for the allocations that looking up the next malloc
// may make itself.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
extern "C" void* __libc_malloc(size_t size);

void* malloc(size_t size) noexcept {
  if (allocationToFail.load() && allocationsToLetThrough.fetch_sub(1) <= 0 &&
      allocationToFail.exchange(false)) {
    allocationFailed = true;
    Line line;
    line.add("malloc = ENOMEM");
    writeLine(line);
    errno = ENOMEM;
    return nullptr;
  }
  using MallocFunction = void* (*)(size_t);
  // Looked up at the first allocation, before the program starts a thread.
  // NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
  static MallocFunction real = nullptr;
  static bool lookingUp = false;
  // NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)
  if (real == nullptr) {
    if (lookingUp) {
      return __libc_malloc(size);
    }
    lookingUp = true;
    real = next<MallocFunction>("malloc");
    lookingUp = false;
  }
  return real(size);
}

int linkat(int fromFd, const char* from, int toFd, const char* to, int flags) noexcept {
  using LinkFunction = int (*)(int, const char*, int, const char*, int);
  static const auto real = next<LinkFunction>("linkat");
  const int number = beginCall();
  int error = injected("linkat");
  if (error == 0 && (flags & AT_EMPTY_PATH) != 0 && from[0] == '\0') {
    error = injected("emptylink");
  }
  const int result = error != 0 ? -1 : real(fromFd, from, toFd, to, flags);
  return logged(number, "linkat", result,
                result == 0  ? 0
                : error != 0 ? error
                             : errno,
                fromFd, from, toFd, to);
}

int rename(const char* from, const char* to) noexcept {
  using RenameFunction = int (*)(const char*, const char*);
  static const auto real = next<RenameFunction>("rename");
  const int number = beginCall();
  const int error = injected("rename");
  const int result = error != 0 ? -1 : real(from, to);
  return logged(number, "rename", result,
                result == 0  ? 0
                : error != 0 ? error
                             : errno,
                AT_FDCWD, from, AT_FDCWD, to);
}

int renameat(int fromFd, const char* from, int toFd, const char* to) noexcept {
  using RenameFunction = int (*)(int, const char*, int, const char*);
  static const auto real = next<RenameFunction>("renameat");
  const int number = beginCall();
  const int error = injected("rename");
  const int result = error != 0 ? -1 : real(fromFd, from, toFd, to);
  return logged(number, "rename", result,
                result == 0  ? 0
                : error != 0 ? error
                             : errno,
                fromFd, from, toFd, to);
}

int renameat2(int fromFd, const char* from, int toFd, const char* to, unsigned int flags) noexcept {
  using RenameFunction = int (*)(int, const char*, int, const char*, unsigned int);
  static const auto real = next<RenameFunction>("renameat2");
  const int number = beginCall();
  const int error = injected("rename");
  const int result = error != 0 ? -1 : real(fromFd, from, toFd, to, flags);
  return logged(number, "rename", result,
                result == 0  ? 0
                : error != 0 ? error
                             : errno,
                fromFd, from, toFd, to);
}

int unlink(const char* path) noexcept {
  using UnlinkFunction = int (*)(const char*);
  static const auto real = next<UnlinkFunction>("unlink");
  const int number = beginCall();
  const int result = real(path);
  const int error = result == 0 ? 0 : errno;
  Line line;
  line.add("unlink");
  addPath(line, AT_FDCWD, path);
  addResult(line, result, error);
  writeLine(line);
  endCall(number);
  errno = error;
  return result;
}

int unlinkat(int fd, const char* path, int flags) noexcept {
  using UnlinkFunction = int (*)(int, const char*, int);
  static const auto real = next<UnlinkFunction>("unlinkat");
  const int number = beginCall();
  const int result = real(fd, path, flags);
  const int error = result == 0 ? 0 : errno;
  Line line;
  line.add("unlink");
  addPath(line, fd, path);
  addResult(line, result, error);
  writeLine(line);
  endCall(number);
  errno = error;
  return result;
}

}  // extern "C"
// NOLINTEND(readability-inconsistent-declaration-parameter-name)
