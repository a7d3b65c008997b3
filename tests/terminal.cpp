#include "terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "process.h"

#ifndef QUIMBREL_BINARY
#error "QUIMBREL_BINARY must name the program under test"
#endif

namespace {

// The test runner's environment with 'changes' made, as execve takes it.
std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& changes,
                                         const std::vector<std::string>& unset) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::string name = text.substr(0, text.find('='));
    bool changed = false;
    for (const auto& change : changes) {
      changed = changed || change.first == name;
    }
    for (const std::string& left : unset) {
      changed = changed || left == name;
    }
    if (!changed) {
      entries.push_back(text);
    }
  }
  for (const auto& [name, value] : changes) {
    entries.push_back(name);
    entries.back().append("=").append(value);
  }
  return entries;
}

// The test runner may hold signals blocked or ignored; the program starts as
// from a shell, but for those 'ignored'.
void setSignalsAsFromAShell(const std::vector<int>& ignored) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGPIPE, SIGXFSZ}) {
    static_cast<void>(::signal(signal, SIG_DFL));
  }
  for (const int signal : ignored) {
    static_cast<void>(::signal(signal, SIG_IGN));
  }
}

// Hides the system's locales from the calling process and those it starts:
// an empty file system over their folder, in a mount namespace of their own,
// so that nothing is seen elsewhere, and all goes with the last of them.
bool hideSystemLocales() {
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("quimbrel-no-locales", "/usr/lib/locale", "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0;
}

// Sets up the process about to become the program as 'options' ask: its
// signals, the locales it sees, its file-size limit. False when that fails.
bool setUpAsAsked(const TerminalOptions& options) {
  setSignalsAsFromAShell(options.ignoredSignals);
  if (options.withoutSystemLocales && !hideSystemLocales()) {
    return false;
  }
  if (options.fileSizeSoftLimit >= 0) {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(options.fileSizeSoftLimit);
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  return true;
}

}  // namespace

bool systemLocalesCanBeHidden(std::string& why) {
  const pid_t child = ::fork();
  if (child < 0) {
    why = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (child == 0) {
    ::_exit(hideSystemLocales() ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    why = "no mount namespace of its own may hide the system's locales here (unshare or mount refused)";
    return false;
  }
  return true;
}

TerminalSession::TerminalSession(const std::string& folder, const TerminalOptions& options) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(options.columns);
  size.ws_row = static_cast<unsigned short>(options.rows);
  int slave = -1;
  if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  }
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  termios settings{};
  ::tcgetattr(slave, &settings);
  settings.c_lflag &= ~options.localModesOff;
  ::tcsetattr(slave, TCSANOW, &settings);
  ::tcgetattr(slave, &found_);
  if (!options.typedAhead.empty()) {
    typeAhead(slave, options.typedAhead);
  }
  std::vector<std::string> environment = environmentWith(options.environment, options.unset);
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (std::string& entry : environment) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  std::string name = "quimbrel";
  const std::array<char*, 2> argv = {name.data(), nullptr};
  pid_ = ::fork();
  if (pid_ < 0) {
    const int error = errno;
    ::close(slave);
    ::close(master_);
    throw std::runtime_error(std::string("fork: ") + std::strerror(error));
  }
  if (pid_ == 0) {
    // The program leads a session of its own, with the terminal as its
    // controlling terminal.
    if (::login_tty(slave) != 0) {
      ::_exit(126);
    }
    if (!setUpAsAsked(options)) {
      ::_exit(126);
    }
    if (::chdir(folder.c_str()) != 0) {
      ::_exit(126);
    }
    for (const auto& [file, fd] :
         {std::pair{&options.errorFile, STDERR_FILENO}, std::pair{&options.outputFile, STDOUT_FILENO}}) {
      if (file->empty()) {
        continue;
      }
      const int opened = ::open(file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (opened < 0 || ::dup2(opened, fd) < 0) {
        ::_exit(126);
      }
      ::close(opened);
    }
    ::execve(QUIMBREL_BINARY, argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(slave);
}

namespace {

// The folder of the locales made with the build (CMakeLists.txt), when it
// holds the locale 'name'.
std::optional<std::string> madeWithTheBuild(const std::string& name) {
#ifdef QUIMBREL_TEST_LOCALES
  struct stat status {};
  if (::stat((std::string(QUIMBREL_TEST_LOCALES) + "/" + name + "/LC_CTYPE").c_str(), &status) == 0) {
    return std::string(QUIMBREL_TEST_LOCALES);
  }
#endif
  static_cast<void>(name);
  return std::nullopt;
}

}  // namespace

void TerminalSession::typeAhead(int slave, const std::string& keys) {
  // The terminal takes the keys in on its own time: the program starts
  // once it has taken them all. A reprint key (Ctrl-R) after them tells
  // when: the terminal handles it in turn, by echoing it and the line typed
  // so far, and keeps nothing of it for the program.
  const tcflag_t modes = ICANON | ECHO | ECHOCTL | IEXTEN;
  const bool reprints = (found_.c_lflag & modes) == modes && found_.c_cc[VREPRINT] == '\x12';
  type(keys + (reprints ? "\x12" : ""));
  if (!reprints || !waitFor("^R\r\n")) {
    pollfd ready{slave, POLLIN, 0};
    static_cast<void>(::poll(&ready, 1, 10000));
  }
}

std::optional<std::string> latin1Locales(std::string& why) {
  if (auto made = madeWithTheBuild("en_US.ISO-8859-1")) {
    return made;
  }
  static const TempFolder folder;
  static const int status = [] {
    const std::string command =
        "localedef -i en_US -f ISO-8859-1 '" + folder.path() + "/en_US.ISO-8859-1' >/dev/null 2>&1";
    // NOLINTNEXTLINE(cert-env33-c): localedef is run as a person would run it
    return std::system(command.c_str());
  }();
  if (status != 0) {
    why = "localedef could not make the locale en_US.ISO-8859-1 (status " + std::to_string(status) +
          "); install the Debian package locales";
    return std::nullopt;
  }
  return folder.path();
}

std::optional<std::string> madeLocale(const std::string& input, const std::string& charmap,
                                      std::string& why) {
  const std::string name = input + "." + charmap;
  if (auto made = madeWithTheBuild(name)) {
    return made;
  }
  static std::map<std::string, std::pair<std::unique_ptr<TempFolder>, int>> made;
  auto found = made.find(name);
  if (found == made.end()) {
    auto folder = std::make_unique<TempFolder>();
    const std::string command = "localedef --no-warnings=ascii -i " + input + " -f " + charmap + " '" +
                                folder->path() + "/" + name + "' >/dev/null 2>&1";
    // NOLINTNEXTLINE(cert-env33-c): localedef is run as a person would run it
    const int status = std::system(command.c_str());
    found = made.emplace(name, std::make_pair(std::move(folder), status)).first;
  }
  if (found->second.second != 0) {
    why = "localedef could not make the locale " + name + " (status " + std::to_string(found->second.second) +
          "); install the Debian package locales";
    return std::nullopt;
  }
  return found->second.first->path();
}

TerminalSession::~TerminalSession() {
  if (!ended_) {
    ::kill(pid_, SIGKILL);
    int ignored = 0;
    ::waitpid(pid_, &ignored, 0);
  }
  if (master_ >= 0) {
    ::close(master_);
  }
}

void TerminalSession::type(const std::string& keys) const {
  std::size_t sent = 0;
  while (sent < keys.size()) {
    const ssize_t count = ::write(master_, keys.data() + sent, keys.size() - sent);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      throw std::runtime_error(std::string("typing: ") + std::strerror(errno));
    }
    sent += static_cast<std::size_t>(count);
  }
}

bool TerminalSession::readSome(int timeoutMs) {
  if (master_ < 0) {
    return false;
  }
  pollfd ready{master_, POLLIN, 0};
  if (::poll(&ready, 1, timeoutMs) <= 0) {
    return true;
  }
  std::array<char, 4096> bytes{};
  const ssize_t count = ::read(master_, bytes.data(), bytes.size());
  if (count <= 0) {
    // EIO: every holder of the terminal's other side has closed it.
    return count < 0 && errno == EINTR;
  }
  screen_.append(bytes.data(), static_cast<std::size_t>(count));
  return true;
}

bool TerminalSession::waitFor(const std::string& text, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const std::size_t at = screen_.find(text, seen_);
    if (at != std::string::npos) {
      seen_ = at + text.size();
      return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !readSome(static_cast<int>(left.count()))) {
      return false;
    }
  }
}

int keysWaiting(pid_t pid) {
  const int input = ::open(("/proc/" + std::to_string(pid) + "/fd/0").c_str(),
                           O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  int waiting = -1;
  if (input >= 0 && ::ioctl(input, FIONREAD, &waiting) != 0) {
    waiting = -1;
  }
  if (input >= 0) {
    ::close(input);
  }
  return waiting;
}

bool TerminalSession::waitUntilReading(int timeoutMs) const {
  if (!LineEditor::LINE_EDITING_BUILT) {
    return true;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while ((settings().c_lflag & ICANON) != 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

termios TerminalSession::settings() const {
  // On the master side, the settings are those of the terminal's slave side,
  // which the program uses.
  termios now{};
  if (::tcgetattr(master_, &now) != 0) {
    throw std::runtime_error(std::string("tcgetattr: ") + std::strerror(errno));
  }
  return now;
}

void TerminalSession::signal(int signal) const { ::kill(pid_, signal); }

void TerminalSession::resize(int columns, int rows) const {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  if (::ioctl(master_, TIOCSWINSZ, &size) != 0) {
    throw std::runtime_error(std::string("TIOCSWINSZ: ") + std::strerror(errno));
  }
}

void TerminalSession::hangUp() {
  if (master_ >= 0) {
    ::close(master_);
    master_ = -1;
  }
}

std::size_t TerminalSession::unread() const {
  int count = 0;
  return ::ioctl(master_, FIONREAD, &count) == 0 ? static_cast<std::size_t>(count) : 0;
}

int TerminalSession::wait(int timeoutSeconds, bool killOnTimeout, bool readScreen) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int waitStatus = 0;
  for (;;) {
    // Keep draining the screen, so that the program never blocks on a full
    // terminal while it ends.
    while (readScreen && master_ >= 0 && readSome(0)) {
      pollfd ready{master_, POLLIN, 0};
      if (::poll(&ready, 1, 0) <= 0) {
        break;
      }
    }
    const pid_t done = ::waitpid(pid_, &waitStatus, WNOHANG);
    if (done == pid_) {
      ended_ = true;
      while (master_ >= 0 && readSome(0)) {
        pollfd ready{master_, POLLIN, 0};
        if (::poll(&ready, 1, 0) <= 0) {
          break;
        }
      }
      return statusOf(waitStatus);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      if (!killOnTimeout) {
        return RUNNING;
      }
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &waitStatus, 0);
      ended_ = true;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}
