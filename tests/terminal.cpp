#include "terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

#ifndef QUIMBREL_BINARY
#error "QUIMBREL_BINARY must name the program under test"
#endif

namespace {

int statusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) {
    return WEXITSTATUS(waitStatus);
  }
  return 128 + WTERMSIG(waitStatus);
}

}  // namespace

TerminalSession::TerminalSession(const std::string& folder, const TerminalOptions& options) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(options.columns);
  size.ws_row = static_cast<unsigned short>(options.rows);
  pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) {
    throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
  }
  if (pid_ == 0) {
    // The test runner may hold signals blocked or ignored; the program starts
    // as from a shell.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int signal : {SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGXFSZ}) {
      ::signal(signal, SIG_DFL);
    }
    if (options.fileSizeSoftLimit >= 0) {
      rlimit limit{};
      ::getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = static_cast<rlim_t>(options.fileSizeSoftLimit);
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        ::_exit(126);
      }
    }
    if (::chdir(folder.c_str()) != 0) {
      ::_exit(126);
    }
    if (!options.errorFile.empty()) {
      const int err = ::open(options.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err < 0 || ::dup2(err, STDERR_FILENO) < 0) {
        ::_exit(126);
      }
      ::close(err);
    }
    ::execl(QUIMBREL_BINARY, "quimbrel", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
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

void TerminalSession::type(const std::string& keys) {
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

void TerminalSession::signal(int signal) const { ::kill(pid_, signal); }

void TerminalSession::hangUp() {
  if (master_ >= 0) {
    ::close(master_);
    master_ = -1;
  }
}

int TerminalSession::wait(int timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int waitStatus = 0;
  for (;;) {
    // Keep draining the screen, so that the program never blocks on a full
    // terminal while it ends.
    while (master_ >= 0 && readSome(0)) {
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
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &waitStatus, 0);
      ended_ = true;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}
