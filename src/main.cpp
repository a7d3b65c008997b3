// Quimbrel: a catalogue of seasonal activities, kept in database.txt in the
// current folder, worked with through a one-letter menu.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "adventureType.h"
#include "base/memory.h"
#include "base/reader.h"
#include "base/status.h"
#include "base/writer.h"
#include "common.h"
#include "console/lockWait.h"
#include "console/session.h"
#include "database/databaseFile.h"
#include "database/recordFormat.h"
#include "signals/cancel.h"
#include "signals/stopSignals.h"
#include "signals/waits.h"
#include "terminal/answers.h"
#include "terminal/lineEditor.h"
#include "terminal/safeDisplay.h"
#include "terminal/terminalDescriptor.h"
#include "terminal/terminalMode.h"

namespace {

// Starts every line the program writes on standard error but the database
// lines of unsaved activities, which are given bare, to be pasted into the file.
constexpr std::string_view PROGRAM_PREFIX = "quimbrel: ";

constexpr std::string_view OUT_OF_MEMORY = "out of memory";
// After the database lines of unsaved activities, when some were changed
// for the terminal.
constexpr std::string_view UNSAVED_SHOWN_ESCAPED =
    "the lines above show control characters and bytes that are no text escaped (as \"^[\", "
    "\"\\x9b\", \"<U+202E>\"); with standard error sent to a file, they are written exactly\n";

// After the reason of a save that had nothing to lose
// (SaveOutcome::notRewritten).
constexpr std::string_view NOTHING_LOST =
    " (nothing was added in this session, so database.txt stays as it was)";

// What standard output and standard error are, as found when the run began
// (run() asks first): found later, the character set might need memory that
// has run out.
struct StandardStreams {
  bool outputIsTerminal = false;
  // Standard error is the very terminal that standard output is.
  bool errorsOnTheSameTerminal = false;
  // The character set of the terminal on standard error; nothing where it is
  // no terminal.
  std::optional<CharacterSet> errorsTerminalSet;
};

const StandardStreams& standardStreams() {
  static const StandardStreams streams = [] {
    StandardStreams found;
    found.outputIsTerminal = ::isatty(STDOUT_FILENO) != 0;
    if (::isatty(STDERR_FILENO) != 0) {
      found.errorsTerminalSet = useTerminalCharacterSet();
      struct stat output {};
      struct stat errors {};
      found.errorsOnTheSameTerminal = found.outputIsTerminal && ::fstat(STDOUT_FILENO, &output) == 0 &&
                                      ::fstat(STDERR_FILENO, &errors) == 0 &&
                                      output.st_rdev == errors.st_rdev;
    }
    return found;
  }();
  return streams;
}

// Hands on everything the dialogue has written so far. At a terminal, a line
// it left unfinished (a prompt whose answer never came, a listing that
// Ctrl-C cut in the middle of a line) is ended, so that what follows on the
// screen starts on a line of its own. When standard error shows on the same
// terminal, that line end starts the line on standard error instead (true
// asks for it): nothing more is then written to standard output, which a
// cancel has just stopped.
bool endDialogue(Writer& out) {
  out.flush();
  if (!standardStreams().outputIsTerminal || out.atLineStart()) {
    return false;
  }
  if (standardStreams().errorsOnTheSameTerminal) {
    out.lineEndedElsewhere();
    return true;
  }
  out.put('\n');
  out.flush();
  return false;
}

// Prints 'message' as one line on standard error, after everything the dialogue
// has written so far, with the program's name before it, and 'more' after.
// Allocates nothing.
// Once a stop signal has come, standard error is waited for at most about a
// second in all (waitForReport): a stream that nobody reads does not keep the
// program from ending. A terminal is written through a description that never
// waits in a write.
void report(Writer& out, std::string_view message, std::string_view more = {}) {
  const bool lineEnd = endDialogue(out);
  std::array<char, 1024> buffer{};
  Writer errors(withoutWaiting(STDERR_FILENO), buffer.data(), buffer.size());
  errors.waitWith(waitForReport);
  if (lineEnd) {
    errors.put('\n');
  }
  errors.write(PROGRAM_PREFIX);
  errors.write(message);
  errors.write(more);
  errors.put('\n');
  errors.flush();
}

// After a save that failed for good: says how many activities of this session
// were lost, and gives them as database lines, so that they can be recovered.
// Allocates nothing, so that it works when memory has run out. These lines
// are all that is left of the activities: they are waited for until one
// more stop signal comes.
void reportUnsaved(Writer& out, const adventureType& adventures, const DatabaseFile& database) {
  const std::int32_t count = database.known().numUnsaved(adventures.count());
  if (count == 0) {
    return;
  }
  int arrivalsBefore = stopSignalArrivals();
  const bool lineEnd = endDialogue(out);
  std::array<char, 4096> buffer{};
  Writer errors(withoutWaiting(STDERR_FILENO), buffer.data(), buffer.size());
  errors.waitWith(waitForRoomUntilAnotherSignal, &arrivalsBefore);
  if (lineEnd) {
    errors.put('\n');
  }
  errors.write(PROGRAM_PREFIX);
  errors.writeInt(count);
  if (database.known().numNotInFile(adventures.count()) == 0) {
    // Given only against a crash: added to the file as it is, they would
    // be there twice.
    errors.write(count == 1
                     ? " activity added in this session is in database.txt, but may not be on the disk, "
                       "since its folder could not be synced; should it be missing after a crash, here "
                       "it is as a database line:\n"
                     : " activities added in this session are in database.txt, but may not be on the "
                       "disk, since its folder could not be synced; should they be missing after a "
                       "crash, here they are as database lines:\n");
  } else {
    errors.write(
        count == 1 ? " activity added in this session was not saved; here it is as a database line:\n"
                   : " activities added in this session were not saved; here they are as database lines:\n");
  }
  // At a terminal, a title's escape sequence would act on it: the lines are
  // shown as the listing shows texts, and the user is told so, since then
  // they are no longer the exact lines to paste back. Elsewhere (a file, a
  // pipe) they go exactly as stored.
  const std::optional<CharacterSet>& errorsSet = standardStreams().errorsTerminalSet;
  if (database.writeUnsaved(adventures.records(), adventures.count(), errors, errorsSet)) {
    errors.write(PROGRAM_PREFIX);
    errors.write(UNSAVED_SHOWN_ESCAPED);
  }
  errors.flush();
}

void reportOutcome(Writer& out, const SaveOutcome& outcome) {
  if (outcome.kind == SaveOutcome::Kind::notRewritten) {
    report(out, outcome.note, NOTHING_LOST);
    return;
  }
  if (outcome.unlocked) {
    report(out, std::string(DATABASE_NAME) +
                    " was saved without its folder's lock, since the folder may not be read: a save by "
                    "another program at the same moment may be lost");
  }
  if (outcome.kind != SaveOutcome::Kind::merged) {
    return;
  }
  report(out, std::string(DATABASE_NAME) + " was changed by another program during this session; " +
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

// How the session ended, as far as standard error is told of it.
struct SessionEndReport {
  SessionEnd end = SessionEnd::inputEnded;
  // Memory ran out during the session.
  bool outOfMemory = false;
  // The input failed with this error; 0 when it did not.
  int inputError = 0;
};

// Says how the session ended, when that is worth a line: memory that ran
// out, an activity given up at the end of the input, or an input that failed.
void reportSessionEnd(Writer& out, const SessionEndReport& session) {
  if (session.outOfMemory) {
    report(out, OUT_OF_MEMORY);
  }
  if (session.end == SessionEnd::inputEndedInEntry) {
    report(out, "the input ended during a new activity, which was not added");
  }
  if (session.inputError != 0) {
    report(out, "standard input: ", std::strerror(session.inputError));
  }
}

// Saves the catalogue and reports how; false when the save failed (which is
// reported). Nothing is written on standard error before the save is done,
// so that a stream that waits cannot keep it from being made: what the
// session has to say ('session') comes then. A failed save is reported
// whatever signal came meanwhile; after Ctrl-C or Ctrl-\ through a pipe, its
// activities are given, and the program ends by that signal. 'userThere' is
// whether the menu comes back after a failed save (the user chose q).
bool saveAndReport(Writer& out, const adventureType& adventures, DatabaseFile& database, bool userThere,
                   const SessionEndReport& session) {
  SaveOutcome outcome;
  // Each stop signal is noted as it comes: the first one decides below.
  SignalledLockWait wait;
  const Status saved = database.save(adventures.records(), adventures.count(), outcome, wait);
  reportSessionEnd(out, session);
  if (!saved.isOk() && (memoryRanOut() || saved.systemError() == ENOMEM)) {
    // Reported without taking memory. A save cut short leaves database.txt
    // as it was.
    const bool nothingLost = database.known().nothingToLose(adventures.count());
    if (nothingLost) {
      report(out, "database.txt: cannot save: out of memory", NOTHING_LOST);
    } else {
      report(out, OUT_OF_MEMORY);
    }
    static_cast<void>(renewMemoryReserve());
    return nothingLost;
  }
  if (saved.code() == Status::Code::cancelled) {
    // Ctrl-C at a terminal while the save waited for another program's
    // lock: the catalogue is still held. Reported without taking memory,
    // since its activities are not saved yet.
    static_cast<void>(takeCancel());
    report(out, "cancelled: database.txt was not saved", userThere ? "; q tries again" : "");
    return false;
  }
  if (saved.code() == Status::Code::interrupted || outcome.kind == SaveOutcome::Kind::notRewritten) {
    // Interrupted while the save waited for another program's lock: given
    // up, as asked, with nothing to report; or nothing was lost.
    endIfInterrupted(out);
  }
  if (!saved.isOk()) {
    report(out, saved.message());
    if (interrupted()) {
      reportUnsaved(out, adventures, database);
      endIfInterrupted(out);
    }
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

// The dialogue's input: at a terminal, answers are typed through a line
// editor; else standard input is read as it comes.
class DialogueInput {
 public:
  explicit DialogueInput(Writer& out)
      : editor_(::isatty(STDIN_FILENO) != 0 ? LineEditor::start(out) : nullptr),
        // Without the editor, a terminal is read through a descriptor that
        // never waits in a read, so that Ctrl-C is never kept blocked.
        reader_(editor_ ? Reader(editor_->lines())
                        : Reader(withoutWaiting(STDIN_FILENO), &out, waitForAnswer)) {}

  Reader& reader() { return reader_; }
  LineEditor* editor() const { return editor_.get(); }

 private:
  std::unique_ptr<LineEditor> editor_;
  Reader reader_;
};

// Tells, before the first question, that the folder cannot be written, so
// that the user learns it before typing activities rather than at q. Only a
// hint: the save still decides, and a folder that is mended meanwhile saves.
// A database.txt that is a link may lead to another folder, whose save this
// cannot foresee: it is left to the save.
void warnIfFolderCannotBeWritten(Writer& out) {
  struct stat file {};
  if (::lstat(DATABASE_NAME, &file) == 0 && S_ISLNK(file.st_mode)) {
    return;
  }
  if (::faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) == 0) {
    return;
  }
  const int error = errno;
  if (error != EACCES && error != EROFS) {
    return;
  }
  report(out, std::string(DATABASE_NAME) + ": its folder cannot be written (" + std::strerror(error) +
                  "), so the catalogue cannot be saved: activities added will be shown at q as database "
                  "lines, to paste elsewhere; to save them here, make the folder writable before q");
}

// Loads the catalogue; false when it cannot be, which has been reported (or
// the program ended by the signal that stopped the load).
bool load(adventureType& adventures, DatabaseFile& database, Console& console) {
  Writer& out = console.out;
  const auto notice = [&out](const std::string& line) { report(out, line); };
  const Status status = adventures.loadActivities(console, database, notice);
  if (status.isOk() && memoryRanOut()) {
    // Loaded through the reserve: too little memory is left to go on with.
    report(out, OUT_OF_MEMORY);
    return false;
  }
  if (status.isOk()) {
    return true;
  }
  endBySignalIfInterrupted();
  // The capacity question cannot be answered from an input that fails.
  const int inputError = console.in.error();
  report(out,
         inputError != 0 ? std::string("standard input: ") + std::strerror(inputError) : status.message());
  return false;
}

// Runs the menu until the user quits or the input ends. Memory that runs out
// ends the session as the end of the input does, keeping what it added. An
// interrupt (Ctrl-C through a pipe, Ctrl-\) ends the program here, without
// saving.
SessionEndReport runSessionToItsEnd(adventureType& adventures, Console& console, const Tell& tell) {
  SessionEndReport session;
  session.end = runSession(adventures, console, tell);
  if (session.end == SessionEnd::outOfMemory) {
    // What the step that ran out of memory took is given back by now: the
    // save gets a reserve again.
    session.outOfMemory = true;
    session.end = SessionEnd::inputEnded;
    static_cast<void>(renewMemoryReserve());
  }
  if (stopSignal() != 0) {
    releaseHeldOutput(STDOUT_FILENO);
  }
  endIfInterrupted(console.out);
  // A Ctrl-C after the choice to quit finds nothing to cancel; one during
  // the save can only give up its wait for another program's lock.
  static_cast<void>(takeCancel());
  if (console.in.error() == ENOMEM) {
    // Memory ran out for what was typed (the line editor's keys): the
    // session ends there, as wherever else memory runs out, and the
    // activity being typed is not added.
    session.outOfMemory = true;
    session.end = SessionEnd::inputEnded;
  } else if (console.in.error() != 0 && stopSignal() != SIGHUP) {
    // A hung-up terminal reports an error on reading, which is its end.
    session.inputError = console.in.error();
  }
  return session;
}

// Whether the dialogue reached standard output; a failure is reported. After
// a hang-up the terminal is gone, and with it any hope of showing the
// dialogue's end: that is no failure.
bool dialogueShown(Writer& out) {
  if (out.flush() || out.stopped() || stopSignal() == SIGHUP) {
    return true;
  }
  report(out, std::string("standard output: ") + std::strerror(out.error()));
  return false;
}

// The whole run, from loading to saving; returns the exit status.
int run(Writer& out) {
  // At a terminal, a listing's texts are made visible in its character set.
  const StandardStreams& streams = standardStreams();
  const Display display{streams.outputIsTerminal,
                        streams.outputIsTerminal ? useTerminalCharacterSet() : CharacterSet::utf8};
  DialogueInput input(out);
  Console console{input.reader(), out, input.editor(), display};
  // At a terminal, Ctrl-C cancels what is under way, and never ends the
  // session: everything it holds is saved at q. Through a pipe or from a
  // file, SIGINT still stops without saving, as scripts expect.
  setInterruptCancels(::isatty(STDIN_FILENO) != 0);
  if (input.reader().error() == ENOMEM) {
    // Not even the answers' buffer could be had.
    report(out, OUT_OF_MEMORY);
    return 1;
  }
  adventureType adventures;
  DatabaseFile database;
  warnIfFolderCannotBeWritten(out);
  if (!load(adventures, database, console)) {
    return 1;
  }

  const Tell tell = [&out](std::string_view line) { report(out, line); };
  bool failed = false;
  for (;;) {
    const SessionEndReport session = runSessionToItsEnd(adventures, console, tell);
    failed = failed || session.outOfMemory || session.inputError != 0;
    const bool userThere = session.end == SessionEnd::quit;
    if (saveAndReport(out, adventures, database, userThere, session)) {
      break;
    }
    // A failed save leaves everything in the catalogue. While the user is
    // still there, the menu comes back, to quit (and save) again once the
    // cause is mended; after the end of the input, nothing more can be done.
    if (!userThere) {
      reportUnsaved(out, adventures, database);
      return 1;
    }
  }
  return dialogueShown(out) && !failed ? 0 : 1;
}

}  // namespace

int main() {
  if (!openMissingStandardDescriptors()) {
    const std::string message =
        std::string(PROGRAM_PREFIX) + "/dev/null: cannot open: " + std::strerror(errno) + "\n";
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
  static_cast<void>(renewMemoryReserve());

  // The dialogue's buffer is the program's own, so that making it cannot run
  // out of memory.
  static std::array<char, std::size_t{1} << 16> dialogueBuffer{};
  // While a write to the screen waits (a pager that is not read from, a
  // terminal held with Ctrl-S), a stop signal ends the output and a cancel
  // drops it; a terminal is written through a description that never waits.
  Writer out(withoutWaiting(STDOUT_FILENO), dialogueBuffer.data(), dialogueBuffer.size());
  out.waitWith(waitForScreen);
  const int exitStatus = run(out);
  endBySignalIfInterrupted();
  return exitStatus;
}
