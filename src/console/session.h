// The menu loop: what the user does between loading and saving the catalogue.
#ifndef QUIMBREL_SESSION_H
#define QUIMBREL_SESSION_H

#include <functional>
#include <string_view>

class adventureType;
struct Console;

enum class SessionEnd {
  // The user chose "q".
  quit,
  // The input ended (or a stop signal ended it) at the menu.
  inputEnded,
  // The input ended in the middle of a new activity, which was not added.
  inputEndedInEntry,
  // Memory for a new activity could not be had; it was not added.
  outOfMemory,
};

// Takes a line for the user's standard error, without the program's name.
using Tell = std::function<void(std::string_view)>;

// Shows the menu and carries out each choice until the user quits or the input
// ends. A cancel (Ctrl-C at a terminal) gives up what is under way: the
// activity being entered, which is not added, or the listing being written;
// 'tell' says which, and the menu comes back. At the menu itself, 'tell'
// reminds the user how to leave. Precondition: the catalogue has been loaded.
SessionEnd runSession(adventureType& adventures, Console& console, const Tell& tell);

#endif
