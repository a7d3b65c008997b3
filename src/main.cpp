// Quimbrel: a catalogue of seasonal activities, kept in database.txt in the
// current folder, worked with through a one-letter menu.

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "adventureType.h"
#include "common.h"
#include "console.h"
#include "lineEditor.h"
#include "reader.h"
#include "session.h"
#include "status.h"
#include "stopSignals.h"
#include "writer.h"

namespace {

// Prints 'message' as one line on standard error, after everything the dialogue
// has written so far.
void report(Writer& out, const std::string& message) {
  out.flush();
  Writer errors(STDERR_FILENO);
  errors.write(message);
  errors.put('\n');
  errors.flush();
}

// After a save that failed for good: says how many activities of this session
// were lost, and gives them as database lines, so that they can be recovered.
void reportUnsaved(Writer& out, const adventureType& adventures) {
  const std::int32_t count = adventures.numAdditions();
  if (count == 0) {
    return;
  }
  out.flush();
  Writer errors(STDERR_FILENO);
  errors.write("quimbrel: ");
  errors.writeInt(count);
  errors.write(count == 1
                   ? " activity added in this session was not saved; here it is as a database line:\n"
                   : " activities added in this session were not saved; here they are as database lines:\n");
  adventures.saveAdditions(errors);
  errors.flush();
}

void reportOutcome(Writer& out, const adventureType::SaveOutcome& outcome) {
  if (outcome.kind != adventureType::SaveOutcome::Kind::merged) {
    return;
  }
  report(out, std::string("quimbrel: ") + DATABASE_NAME +
                  " was changed by another program during this session; " +
                  "this session's activities were saved after the " + std::to_string(outcome.alreadyThere) +
                  (outcome.alreadyThere == 1 ? " activity" : " activities") + " found in it");
}

// The whole run, from loading to saving; returns the exit status.
int run(Writer& out) {
  out.setToTerminal(::isatty(STDOUT_FILENO) != 0);
  out.setTerminalTakesUtf8(!out.toTerminal() || terminalTakesUtf8());
  // At a terminal, answers are typed through a line editor.
  const std::unique_ptr<LineEditor> editor = ::isatty(STDIN_FILENO) != 0 ? LineEditor::start(out) : nullptr;
  Reader in = editor ? Reader(editor->lines()) : Reader(STDIN_FILENO, &out, Reader::Signals::stop);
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
  // mended. Once the input has ended, nothing more can be done.
  for (bool saveFailed = false;;) {
    const SessionEnd end = runSession(adventures, console);
    if (stopSignal() != 0) {
      releaseHeldOutput(STDOUT_FILENO);
    }
    if (interrupted()) {
      // Stop without saving.
      out.flush();
      endBySignalIfInterrupted();
    }
    if (end == SessionEnd::inputEndedInEntry) {
      report(out, "quimbrel: the input ended during a new activity, which was not added");
    }
    // A hung-up terminal reports an error on reading, which is its end.
    if (in.error() != 0 && stopSignal() != SIGHUP) {
      report(out, std::string("quimbrel: standard input: ") + std::strerror(in.error()));
      exitStatus = 1;
    }
    if (saveFailed && end != SessionEnd::quit) {
      reportUnsaved(out, adventures);
      return 1;
    }
    adventureType::SaveOutcome outcome;
    const Status saved = adventures.saveActivities(outcome);
    if (saved.isOk()) {
      reportOutcome(out, outcome);
      break;
    }
    report(out, saved.message());
    saveFailed = true;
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
  // A reader of the output that goes away, or a file-size limit, makes the
  // write fail instead of ending the program: the catalogue is still saved (or
  // the failed save cleaned up) and the failure reported.
  // Should either call fail, the program only loses this protection.
  static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
  static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
  holdStopSignals();

  Writer out(STDOUT_FILENO);
  out.stopOnSignals();
  int exitStatus = 1;
  try {
    exitStatus = run(out);
  } catch (const std::bad_alloc&) {
    // Everything taken has been given back on the way out, which leaves room
    // for the message. A save cut short leaves database.txt as it was.
    report(out, "quimbrel: out of memory");
  }
  endBySignalIfInterrupted();
  return exitStatus;
}
