// The menu loop: what the user does between loading and saving the catalogue.
#ifndef QUIMBREL_SESSION_H
#define QUIMBREL_SESSION_H

class adventureType;
struct Console;

enum class SessionEnd {
  // The user chose "q".
  quit,
  // The input ended (or a stop signal ended it) at the menu.
  inputEnded,
  // The input ended in the middle of a new activity, which was not added.
  inputEndedInEntry,
};

// Shows the menu and carries out each choice until the user quits or the input
// ends. Precondition: the catalogue has been loaded.
SessionEnd runSession(adventureType& adventures, Console& console);

#endif
