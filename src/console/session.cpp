#include "console/session.h"

#include <unistd.h>

#include <cstdint>
#include <string>

#include "adventureType.h"
#include "base/memory.h"
#include "signals/cancel.h"
#include "terminal/answers.h"
#include "terminal/terminalMode.h"

namespace {

// What a cancel gave up.
enum class Step { menu, listing, entry };

std::string_view cancelledLine(Step step) {
  switch (step) {
    case Step::listing:
      return "cancelled: the listing was stopped";
    case Step::entry:
      return "cancelled: the activity was not added";
    case Step::menu:
      break;
  }
  return "to save and quit, type q; to leave without saving, Ctrl-\\";
}

// Follows the limit message, whose advice to delete the file would lose
// every activity in it: says so, and where the way that keeps them is told.
std::string deletingLoses(std::int32_t count) {
  return "deleting database.txt would lose its " + std::to_string(count) +
         (count == 1 ? " activity" : " activities") +
         "; to add more and keep them, see \"Growing a full catalogue\" in quimbrel(1)";
}

}  // namespace

SessionEnd runSession(adventureType& adventures, Console& console, const Tell& tell) {
  char choice = 0;
  bool entryEnded = false;
  bool outOfMemory = false;
  while (choice != 'q' && !entryEnded && !outOfMemory && !memoryRanOut()) {
    Step step = Step::menu;
    // A cancel at the menu leaves 'choice' 0, which starts nothing.
    bool cancelled = adventures.doMenu(console, choice) == Reply::cancelled;
    if (choice == 'a' || choice == 's' || choice == 'u' || choice == 'f' || choice == 'w') {
      step = Step::listing;
      if (choice == 'a') {
        adventures.displayAll(console.out, console.display);
      } else {
        adventures.displayAll(console.out, choice, console.display);
      }
      // Come while the listing was made or written (which then dropped the
      // rest of it).
      cancelled = cancelPending();
    } else if (choice == 'n') {
      step = Step::entry;
      const adventureType::EntryResult result = adventures.newActivity(console);
      entryEnded = result == adventureType::EntryResult::inputEnded;
      outOfMemory = result == adventureType::EntryResult::outOfMemory;
      cancelled = result == adventureType::EntryResult::cancelled;
      // A new catalogue of capacity 0 has nothing to lose.
      if (result == adventureType::EntryResult::full && adventures.count() > 0) {
        tell(deletingLoses(adventures.count()));
      }
    }
    if (cancelled) {
      // What the step had written and not yet handed on goes with it (a
      // listing's rest is not shown).
      static_cast<void>(takeCancel());
      console.out.dropBuffered();
      if (step == Step::listing && echoesInterruptKey(STDIN_FILENO)) {
        // The terminal put "^C" where the listing was cut, even at the start
        // of a line: the cancel's line starts after it, on a line of its own.
        console.out.lineEndedElsewhere(false);
      }
      choice = 0;
      tell(cancelledLine(step));
    }
  }
  if (entryEnded) {
    return SessionEnd::inputEndedInEntry;
  }
  if (outOfMemory || memoryRanOut()) {
    return SessionEnd::outOfMemory;
  }
  // The menu takes the end of the input for "q"; the caller needs to know
  // whether the user is still there.
  return console.in.hasEnded() ? SessionEnd::inputEnded : SessionEnd::quit;
}
