// Quimbrel: a catalogue of seasonal activities, kept in database.txt in the
// current folder, worked with through a one-letter menu.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "activities/adventureType.h"
#include "base/common.h"
#include "base/fileDescriptor.h"
#include "base/reader.h"
#include "base/status.h"
#include "base/stopSignals.h"
#include "base/writer.h"
#include "console/session.h"
#include "terminal/answers.h"
#include "terminal/keyDecoder.h"
#include "terminal/lineEditor.h"
#include "terminal/terminalMode.h"

namespace {

constexpr std::string_view OUT_OF_MEMORY = "quimbrel: out of memory";
// The same, for a save that had nothing to lose (adventureType::SaveOutcome::notRewritten).
constexpr std::string_view OUT_OF_MEMORY_NOTHING_LOST =
    "database.txt: cannot save: out of memory (nothing was added in this session, so "
    "database.txt stays as it was)";

// Prints 'message' as one line on standard error, after everything the dialogue
// has written so far. Allocates nothing.
void report(Writer& out, std::string_view message) {
  out.flush();
  std::array<char, 1024> buffer{};
  Writer errors(STDERR_FILENO, buffer.data(), buffer.size());
  errors.write(message);
  errors.put('\n');
  errors.flush();
}

// After a save that failed for good: says how many activities of this session
// were lost, and gives them as database lines, so that they can be recovered.
// Allocates nothing, so that it works when memory has run out.
void reportUnsaved(Writer& out, const adventureType& adventures) {
  const std::int32_t count = adventures.numUnsaved();
  if (count == 0) {
    return;
  }
  out.flush();
  std::array<char, 4096> buffer{};
  Writer errors(STDERR_FILENO, buffer.data(), buffer.size());
  errors.write("quimbrel: ");
  errors.writeInt(count);
  errors.write(count == 1
                   ? " activity added in this session was not saved; here it is as a database line:\n"
                   : " activities added in this session were not saved; here they are as database lines:\n");
  adventures.saveUnsaved(errors);
  errors.flush();
}

void reportOutcome(Writer& out, const adventureType::SaveOutcome& outcome) {
  if (outcome.kind == adventureType::SaveOutcome::Kind::notRewritten) {
    report(out, outcome.note);
    return;
  }
  if (outcome.kind != adventureType::SaveOutcome::Kind::merged) {
    return;
  }
  report(out, std::string("quimbrel: ") + DATABASE_NAME +
                  " was changed by another program during this session; " +
                  "this session's activities were saved after the " + std::to_string(outcome.alreadyThere) +
                  (outcome.alreadyThere == 1 ? " activity" : " activities") + " found in it");
}

// Ends the program by the signal, once the dialogue is out, when Ctrl-C or
// Ctrl-\ came first.
void endIfInterrupted(Writer& out) {
  if (interrupted()) {
    out.flush();
    endBySignalIfInterrupted();
  }
}

// Saves the catalogue and reports how; false when the save failed (which is
// reported). Memory that runs out meanwhile is a failed save like any other,
// which leaves database.txt as it was, and reported without taking memory.
bool saveAndReport(Writer& out, adventureType& adventures) {
  adventureType::SaveOutcome outcome;
  Status saved = Status::ok();
  try {
    saved = adventures.saveActivities(outcome);
  } catch (const std::bad_alloc&) {
    const bool nothingLost = adventures.nothingToLose();
    report(out, nothingLost ? OUT_OF_MEMORY_NOTHING_LOST : OUT_OF_MEMORY);
    return nothingLost;
  }
  if (!saved.isOk() || outcome.kind == adventureType::SaveOutcome::Kind::notRewritten) {
    // Interrupted while the save waited for another program's lock: given
    // up, with nothing to report.
    endIfInterrupted(out);
  }
  if (!saved.isOk()) {
    report(out, saved.message());
    return false;
  }
  reportOutcome(out, outcome);
  return true;
}

// A standard descriptor (0, 1 or 2) that the program was started without
// would be taken by the next file the program opens, the save's among them,
// and the dialogue or its messages would go into that file: each one missing
// is opened on /dev/null, and lives as long as the program. Returns false,
// with errno set, when one cannot be.
bool openMissingStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // The lowest free number, since the ones below it are open.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != fd) {
      return false;
    }
  }
  return true;
}

// The whole run, from loading to saving; returns the exit status.
int run(Writer& out) {
  out.setToTerminal(::isatty(STDOUT_FILENO) != 0);
  if (out.toTerminal()) {
    out.setTerminalCharacterSet(useTerminalCharacterSet());
  }
  // At a terminal, answers are typed through a line editor.
  const std::unique_ptr<LineEditor> editor = ::isatty(STDIN_FILENO) != 0 ? LineEditor::start(out) : nullptr;
  // Without the editor, a terminal is read through a descriptor that never
  // waits in a read, so that Ctrl-C is never held back.
  const FileDescriptor terminal = editor ? FileDescriptor() : openTerminalWithoutWaiting(STDIN_FILENO);
  const int input = terminal.valid() ? terminal.get() : STDIN_FILENO;
  Reader in = editor ? Reader(editor->lines()) : Reader(input, &out, Reader::Signals::stop);
  Console console{in, out};
  adventureType adventures;
  int exitStatus = 0;

  if (Status status = adventures.loadActivities(console); !status.isOk()) {
    endBySignalIfInterrupted();
    // The capacity question cannot be answered from an input that fails.
    report(out, in.error() != 0 ? std::string("quimbrel: standard input: ") + std::strerror(in.error())
                                : status.message());
    return 1;
  }

  // A failed save leaves everything in the catalogue: while the user is still
  // there, the menu comes back, to quit (and save) again once the cause is
  // mended. The end of the input tries once more, and nothing can be done
  // after that.
  for (;;) {
    SessionEnd end = SessionEnd::inputEnded;
    try {
      end = runSession(adventures, console);
    } catch (const std::bad_alloc&) {
      // The session cannot go on, but what it added is kept: it ends as at
      // the end of the input, and the catalogue is saved, or given on
      // standard error should the save fail.
      report(out, OUT_OF_MEMORY);
      exitStatus = 1;
    }
    if (stopSignal() != 0) {
      releaseHeldOutput(STDOUT_FILENO);
    }
    // Interrupted: stop without saving.
    endIfInterrupted(out);
    if (end == SessionEnd::inputEndedInEntry) {
      report(out, "quimbrel: the input ended during a new activity, which was not added");
    }
    // A hung-up terminal reports an error on reading, which is its end.
    if (in.error() != 0 && stopSignal() != SIGHUP) {
      report(out, std::string("quimbrel: standard input: ") + std::strerror(in.error()));
      exitStatus = 1;
    }
    if (saveAndReport(out, adventures)) {
      break;
    }
    if (end != SessionEnd::quit) {
      reportUnsaved(out, adventures);
      return 1;
    }
  }

  // After a hang-up the terminal is gone, and with it any hope of showing the
  // dialogue's end; that is no failure of the session.
  if (!out.flush() && !out.stoppedBySignal() && stopSignal() != SIGHUP) {
    report(out, std::string("quimbrel: standard output: ") + std::strerror(out.error()));
    exitStatus = 1;
  }
  return exitStatus;
}

}  // namespace

int main() {
  if (!openMissingStandardDescriptors()) {
    const std::string message =
        std::string("quimbrel: /dev/null: cannot open: ") + std::strerror(errno) + "\n";
    // Standard error may be the very descriptor that is missing.
    static_cast<void>(::write(STDERR_FILENO, message.data(), message.size()));
    return 1;
  }
  // A reader of the output that goes away, or a file-size limit, makes the
  // write fail instead of ending the program: the catalogue is still saved (or
  // the failed save cleaned up) and the failure reported.
  // Should either call fail, the program only loses this protection.
  static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
  static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
  holdStopSignals();

  // The dialogue's buffer is the program's own, so that making it cannot run
  // out of memory outside the handler below.
  static std::array<char, std::size_t{1} << 16> dialogueBuffer{};
  Writer out(STDOUT_FILENO, dialogueBuffer.data(), dialogueBuffer.size());
  out.stopOnSignals();
  int exitStatus = 1;
  try {
    exitStatus = run(out);
  } catch (const std::bad_alloc&) {
    // Everything taken has been given back on the way out, which leaves room
    // for the message. A save cut short leaves database.txt as it was.
    report(out, OUT_OF_MEMORY);
  }
  endBySignalIfInterrupted();
  return exitStatus;
}
