// A shell (bash, dash) in a tmux window, driven as a person at a terminal
// drives it: keys typed, the screen read as tmux shows it, the terminal's
// settings read, for the tests of job control and of recipes that use it.
#ifndef QUIMBREL_TESTS_SHELL_IN_TMUX_H
#define QUIMBREL_TESTS_SHELL_IN_TMUX_H

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "base/fileDescriptor.h"
#include "process.h"
#include "terminal.h"

// The tests run tmux and the shells as a person would: through a shell.
// NOLINTBEGIN(cert-env33-c)

inline std::string quoted(const std::string& text) {
  std::string result = "'";
  for (const char c : text) {
    result += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return result + "'";
}

struct PipeClose {
  void operator()(FILE* pipe) const { static_cast<void>(::pclose(pipe)); }
};

// Runs 'command' with sh; its standard output, or nothing when it failed.
inline std::optional<std::string> output(const std::string& command) {
  const std::unique_ptr<FILE, PipeClose> pipe(::popen(command.c_str(), "r"));
  if (!pipe) {
    return std::nullopt;
  }
  std::string text;
  std::array<char, 4096> block{};
  for (std::size_t count = 0; (count = std::fread(block.data(), 1, block.size(), pipe.get())) > 0;) {
    text.append(block.data(), count);
  }
  return text;
}

inline bool tmuxInstalled() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// A shell in a tmux window of its own (a server of its own, on a socket in
// a temporary folder), started in 'folder'.
class ShellInTmux {
 public:
  // 'path', when given, is put first on the shell's PATH, as a folder of
  // installed programs.
  ShellInTmux(const std::string& shell, const std::string& folder, const std::string& path = "")
      : tmux_("tmux -S " + quoted(sockets_.file("socket")) + " -f /dev/null"), folder_(folder) {
    const std::string command = "cd " + quoted(folder) + " && exec env -i TERM=screen PATH=" +
                                quoted(path.empty() ? "/usr/bin:/bin" : path + ":/usr/bin:/bin") +
                                " HOME=" + quoted(folder) + " LC_ALL=C.UTF-8 PS1='$ ' " + shell;
    started_ =
        std::system((tmux_ + " new-session -d -s quimbrel -x 80 -y 24 " + quoted(command)).c_str()) == 0;
  }
  ShellInTmux(const ShellInTmux&) = delete;
  ShellInTmux& operator=(const ShellInTmux&) = delete;
  ShellInTmux(ShellInTmux&&) = delete;
  ShellInTmux& operator=(ShellInTmux&&) = delete;
  ~ShellInTmux() { static_cast<void>(std::system((tmux_ + " kill-server >/dev/null 2>&1").c_str())); }

  bool started() const { return started_; }

  // Types 'keys' as they are.
  void type(const std::string& keys) const {
    std::string hex;
    for (const char c : keys) {
      std::array<char, 4> digits{};
      static_cast<void>(std::snprintf(digits.data(), digits.size(), " %02x", static_cast<unsigned char>(c)));
      hex += digits.data();
    }
    static_cast<void>(std::system((tmux_ + " send-keys -t quimbrel -H" + hex).c_str()));
  }

  // The window's lines, and those scrolled off it.
  std::string screen() const { return output(tmux_ + " capture-pane -p -S -1000 -t quimbrel").value_or(""); }

  // The program that has the terminal: the shell or the one it runs.
  std::string foreground() const {
    return output(tmux_ + " display-message -p -t quimbrel '#{pane_current_command}'").value_or("");
  }

  // The terminal's settings now.
  std::optional<termios> settings() const {
    if (tty_.empty()) {
      // The window's terminal, asked of tmux once.
      tty_ = output(tmux_ + " display-message -p -t quimbrel '#{pane_tty}'").value_or("");
      while (!tty_.empty() && tty_.back() == '\n') {
        tty_.pop_back();
      }
    }
    const FileDescriptor fd(::open(tty_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    termios now{};
    if (fd.get() < 0 || ::tcgetattr(fd.get(), &now) != 0) {
      return std::nullopt;
    }
    return now;
  }

  // Has the shell write the terminal's settings (stty -g) into the file
  // 'name' of its folder, and waits until they are there.
  bool settingsInto(const std::string& name) const {
    type("stty -g > " + name + "\r");
    return waitUntil([&] {
      std::ifstream file(folder_ + "/" + name);
      std::string line;
      return std::getline(file, line) && !line.empty();
    });
  }

  // Waits until the line editor reads keys (the terminal is out of its line
  // mode) or, without it, until 'text' shows.
  bool reading() const {
    if (!LineEditor::LINE_EDITING_BUILT) {
      return true;
    }
    return waitUntil([&] {
      const std::optional<termios> now = settings();
      return now && (now->c_lflag & ICANON) == 0;
    });
  }

  bool shows(const std::string& text, std::size_t times = 1) const {
    return waitUntil([&] { return count(screen(), text) >= times; });
  }

  static std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
      ++found;
    }
    return found;
  }

 private:
  TempFolder sockets_;
  std::string tmux_;
  std::string folder_;
  bool started_ = false;
  mutable std::string tty_;
};

// NOLINTEND(cert-env33-c)

#endif
