#include "console/session.h"

#include "activities/adventureType.h"
#include "terminal/answers.h"

SessionEnd runSession(adventureType& adventures, Console& console) {
  char choice = 0;
  while (choice != 'q') {
    adventures.doMenu(console, choice);
    if (choice == 'a') {
      adventures.displayAll(console.out);
    } else if (choice == 's' || choice == 'u' || choice == 'f' || choice == 'w') {
      adventures.displayAll(console.out, choice);
    } else if (choice == 'n') {
      if (adventures.newActivity(console) == adventureType::EntryResult::inputEnded) {
        return SessionEnd::inputEndedInEntry;
      }
    }
  }
  // The menu takes the end of the input for "q"; the caller needs to know
  // whether the user is still there.
  return console.in.hasEnded() ? SessionEnd::inputEnded : SessionEnd::quit;
}
