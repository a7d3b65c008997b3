// Quimbrel: a catalogue of seasonal activities, kept in database.txt in the
// current folder, worked with through a one-letter menu.

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <string>

#include "adventureType.h"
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
  out.setToTerminal(::isatty(STDOUT_FILENO) != 0);
  // At a terminal, answers are typed through a line editor.
  const std::unique_ptr<LineEditor> editor = ::isatty(STDIN_FILENO) != 0 ? LineEditor::start(out) : nullptr;
  Reader in = editor ? Reader(editor->lines()) : Reader(STDIN_FILENO, &out, Reader::Signals::stop);
  Console console{in, out};
  adventureType adventures;

  if (Status status = adventures.loadActivities(console); !status.isOk()) {
    report(out, status.message());
    return 1;
  }

  if (runSession(adventures, console) == SessionEnd::inputEndedInEntry) {
    report(out, "quimbrel: the input ended during a new activity, which was not added");
  }

  if (Status status = adventures.saveActivities(); !status.isOk()) {
    report(out, status.message());
    return 1;
  }
  if (!out.flush()) {
    report(out, std::string("quimbrel: standard output: ") + std::strerror(out.error()));
    return 1;
  }
  return 0;
}
