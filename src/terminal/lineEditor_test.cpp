// The line editor on a terminal of its own: each case runs in a child process
// whose standard input and output are a pseudo-terminal, as the editor needs,
// and the test types at the other end.
#include "terminal/lineEditor.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/reader.h"
#include "base/writer.h"
#include "childProcess.h"
#include "signals/cancel.h"
#include "signals/stopSignals.h"
#include "terminal/terminalMode.h"

namespace {

// Waits until the editor has the terminal in its own mode, as while a line
// is typed; false when that has not come in ten seconds.
bool waitUntilEditing(int master) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  termios now{};
  while (std::chrono::steady_clock::now() < end) {
    if (::tcgetattr(master, &now) == 0 && (now.c_lflag & ICANON) == 0) {
      return true;
    }
    std::this_thread::yield();
  }
  return false;
}

// Reads what the child shows until 'marker' has come; false when the child
// ends first.
bool waitForShown(int master, const std::string& marker) {
  std::string shown;
  std::array<char, 256> bytes{};
  while (shown.find(marker) == std::string::npos) {
    const ssize_t count = ::read(master, bytes.data(), bytes.size());
    if (count <= 0) {
      return false;
    }
    shown.append(bytes.data(), static_cast<std::size_t>(count));
  }
  return true;
}

// Takes one line from 'in', with its line end.
std::string lineOf(Reader& in) {
  std::string line;
  for (int c = in.get(); c != Reader::END; c = in.get()) {
    line += static_cast<char>(c);
    if (c == '\n') {
      break;
    }
  }
  return line;
}

// Runs 'body' in a child with an editor on a new pseudo-terminal, Ctrl-C
// cancelling as at a terminal; 'type' is called in the test with the
// terminal's other end. Returns the child's wait status.
// 'typedAhead' is typed before the child starts, in the terminal's own line
// mode.
int withEditor(const std::function<void(Reader&)>& body, const std::function<void(int)>& type,
               const std::string& typedAhead = "") {
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 ||
      ::write(master, typedAhead.data(), typedAhead.size()) != static_cast<ssize_t>(typedAhead.size())) {
    return -1;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    CHILD_CHECK(::setsid() > 0);
    CHILD_CHECK(::ioctl(slave, TIOCSCTTY, 0) == 0);
    CHILD_CHECK(::dup2(slave, STDIN_FILENO) == STDIN_FILENO);
    CHILD_CHECK(::dup2(slave, STDOUT_FILENO) == STDOUT_FILENO);
    ::close(master);
    ::close(slave);
    holdStopSignals();
    setInterruptCancels(true);
    Writer screen(STDOUT_FILENO);
    const std::unique_ptr<LineEditor> editor = LineEditor::start(screen);
    CHILD_CHECK(editor != nullptr);
    Reader in(editor->lines());
    body(in);
    ::_exit(0);
  }
  ::close(slave);
  type(master);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(master);
  return status;
}

void typeKeys(int master, const std::string& keys) {
  EXPECT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

class LineEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!LineEditor::LINE_EDITING_BUILT) {
      GTEST_SKIP() << "built without line editing";
    }
  }
};

// A line typed before the editor reads is handed on as the terminal's own
// line mode edited it; a line edited with the editor's keys, as it reads
// when Enter is typed.
TEST_F(LineEditorTest, HandsOnTheLinesAsEdited) {
  const auto body = [](Reader& in) {
    CHILD_CHECK(lineOf(in) == "Lake\n");
    CHILD_CHECK(lineOf(in) == "Harbour\n");
  };
  const int status = withEditor(
      body,
      [](int master) {
        ASSERT_TRUE(waitUntilEditing(master));
        // Ctrl-B moves back a character, which Delete then removes.
        typeKeys(master, "Harbourr\x02\033[3~\r");
      },
      "Lakx\x7f"
      "e\n");
  EXPECT_TRUE(exitedCleanly(status)) << status;
}

// Ctrl-D on an empty line ends the input.
TEST_F(LineEditorTest, CtrlDEndsTheInput) {
  const auto body = [](Reader& in) {
    CHILD_CHECK(in.get() == Reader::END);
    CHILD_CHECK(in.hasEnded());
  };
  const int status = withEditor(body, [](int master) {
    ASSERT_TRUE(waitUntilEditing(master));
    typeKeys(master, "\x04");
  });
  EXPECT_TRUE(exitedCleanly(status)) << status;
}

// Ctrl-C while a line is typed gives the line up and interrupts the input;
// the terminal is in its own line mode again, and once the cancel is taken,
// the next line is read.
TEST_F(LineEditorTest, CancelLeavesTheLine) {
  const auto body = [](Reader& in) {
    CHILD_CHECK(in.get() == Reader::END);
    CHILD_CHECK(in.takeCancel());
    CHILD_CHECK(takeCancel());
    CHILD_CHECK(inLineMode(STDIN_FILENO));
    CHILD_CHECK(stopSignal() == 0);
    CHILD_CHECK(::write(STDOUT_FILENO, "[left]", 6) == 6);
    CHILD_CHECK(lineOf(in) == "Coast\n");
  };
  const int status = withEditor(body, [](int master) {
    ASSERT_TRUE(waitUntilEditing(master));
    typeKeys(master, "Bay\x03");
    ASSERT_TRUE(waitForShown(master, "[left]"));
    ASSERT_TRUE(waitUntilEditing(master));
    typeKeys(master, "Coast\r");
  });
  EXPECT_TRUE(exitedCleanly(status)) << status;
}

// What follows the last line end is kept back for the editor to show; the
// rest goes out. A line begun in bytes already gone out cannot be shown
// whole: then everything goes out and the prompt is empty.
TEST(PromptLine, TakesTheUnfinishedLineForAPrompt) {
  struct Case {
    const char* name;
    std::string written;
    std::string handedOn;
    std::string prompt;
  };
  // A memory writer hands on 4096 bytes at a time.
  const std::string fullBlock(4095, '.');
  const std::vector<Case> cases = {
      {"after a line end", "menu\n\nEnter activity title: ", "menu\n\n", "Enter activity title: "},
      {"right after a line end", "menu\n", "menu\n", ""},
      {"nothing written", "", "", ""},
      {"the first line", "How many? ", "", "How many? "},
      {"after a line end already handed on", fullBlock + "\nHow many? ", fullBlock + "\n", "How many? "},
      {"a line begun in bytes handed on", fullBlock + "How many? ", fullBlock + "How many? ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Writer out;
    out.write(c.written);
    EXPECT_EQ(takeUnfinishedLine(out), c.prompt);
    EXPECT_EQ(out.text(), c.handedOn);
  }
}

}  // namespace
