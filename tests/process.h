// Running the built program in a folder of its own, for end-to-end tests.
#ifndef QUIMBREL_TESTS_PROCESS_H
#define QUIMBREL_TESTS_PROCESS_H

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object is destroyed.
class TempFolder {
 public:
  TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  TempFolder(TempFolder&&) = delete;
  TempFolder& operator=(TempFolder&&) = delete;
  ~TempFolder();

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  void write(const std::string& name, const std::string& content) const;
  // The file's content, or nothing when it does not exist.
  std::optional<std::string> read(const std::string& name) const;

 private:
  std::string path_;
};

// The names in 'folder', sorted.
std::vector<std::string> files(const TempFolder& folder);

// What the harness reports for a program ended by 'signal': apart from every
// exit status (0 to 255), so that death by SIGINT and _exit(130) differ.
constexpr int endedBy(int signal) { return 256 + signal; }

// The exit status of a program that ended, or endedBy(the signal that killed it).
int statusOf(int waitStatus);

struct RunResult {
  // The exit status, or endedBy(the signal that ended the program).
  int status = -1;
  std::string out;
  std::string err;
  bool timedOut = false;
};

struct RunOptions {
  // Sets RLIMIT_FSIZE in the child. SIGXFSZ keeps its default action, which
  // ends the program unless the program itself ignores it.
  std::optional<long> fileSizeLimit;
  int timeoutSeconds = 20;
  // Standard output goes to a pipe whose reading end is already closed.
  bool outputClosed = false;
  // Sets the soft RLIMIT_AS in the child: it can map no more than this many
  // bytes in all.
  std::optional<long> addressSpaceLimit = std::nullopt;
  // Standard output goes to a non-blocking pipe, read a little at a time, so
  // that the program finds it full again and again.
  bool slowNonBlockingOutput = false;
  // The same for standard error.
  bool slowNonBlockingErrors = false;
  // Standard output goes to a pipe that is never read from, as to a pager
  // that is not paged, until the program ends.
  bool outputNeverRead = false;
  // Sends this signal to the program once the condition holds (checked now
  // and then while the program runs).
  std::optional<std::pair<int, std::function<bool()>>> signalWhen = std::nullopt;
  // Standard input is this file or folder, opened for reading, instead of
  // the input given.
  std::optional<std::string> inputPath = std::nullopt;
  // "NAME=value" entries added to the program's environment, each replacing
  // any variable of that name the tests were started with.
  std::vector<std::string> environment{};
  // Runs the program as this user, with the group of the same number and no
  // others: a user for whom permission bits count, as they do not for root.
  std::optional<uid_t> user = std::nullopt;
  // Standard descriptors (0, 1, 2) the program is started without, as by
  // "<&-", ">&-" or "2>&-" in a shell.
  std::vector<int> closedDescriptors{};
};

// Runs the program in 'folder' with 'input' as its standard input and waits for
// it; a program still running after the timeout is killed.
RunResult runProgram(const std::string& folder, const std::string& input, const RunOptions& options = {});

// Starts the program in 'folder' with 'input' as its standard input and its
// output thrown away; returns its process id. Of 'options', only the
// environment counts.
pid_t startProgram(const std::string& folder, const std::string& input, const RunOptions& options = {});

// Waits for a started program; returns as RunResult::status does. With a
// timeout, a program still running after it is killed, and -1 returned.
int waitProgram(pid_t pid);
int waitProgram(pid_t pid, int timeoutSeconds);

// Waits until 'condition' holds, checking now and then; false when it still
// does not after 'timeoutSeconds'.
bool waitUntil(const std::function<bool()>& condition, int timeoutSeconds = 15);

// The system call that the process 'pid' is in, as /proc/PID/syscall tells
// it: the call's number, then its arguments in hex ("0x0" for a null
// pointer); only "running" while it runs.
struct SystemCall {
  std::string number;
  std::string fds;      // ppoll's first argument
  std::string count;    // its second
  std::string timeout;  // its third
  bool is(long call) const { return number == std::to_string(call); }
};
SystemCall systemCallOf(pid_t pid);

#endif
