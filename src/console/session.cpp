#include "console/session.h"

#include "activities/adventureType.h"
#include "base/stopSignals.h"
#include "terminal/answers.h"

namespace {

// What a cancel gave up.
enum class Step { menu, listing, entry };

std::string_view cancelled(Step step) {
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

}  // namespace

SessionEnd runSession(adventureType& adventures, Console& console, const Tell& tell) {
  char choice = 0;
  while (choice != 'q') {
    Step step = Step::menu;
    try {
      adventures.doMenu(console, choice);
      if (choice == 'a' || choice == 's' || choice == 'u' || choice == 'f' || choice == 'w') {
        step = Step::listing;
        if (choice == 'a') {
          adventures.displayAll(console.out);
        } else {
          adventures.displayAll(console.out, choice);
        }
        // Come while the listing was made or written (which then dropped
        // the rest of it).
        if (cancelPending()) {
          throw Cancelled{};
        }
      } else if (choice == 'n') {
        step = Step::entry;
        if (adventures.newActivity(console) == adventureType::EntryResult::inputEnded) {
          return SessionEnd::inputEndedInEntry;
        }
      }
    } catch (const Cancelled&) {
      static_cast<void>(takeCancel());
      // What the listing had not yet handed on is not shown.
      console.out.dropBuffered();
      choice = 0;
      tell(cancelled(step));
    }
  }
  // The menu takes the end of the input for "q"; the caller needs to know
  // whether the user is still there.
  return console.in.hasEnded() ? SessionEnd::inputEnded : SessionEnd::quit;
}
