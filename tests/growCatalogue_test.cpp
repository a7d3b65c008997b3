// The README's recipe for growing a full catalogue, run as the README gives
// it: its commands are taken from README.md and run by the shell, one by one,
// with the real program where the recipe starts it.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "process.h"

#ifndef QUIMBREL_README
#error "QUIMBREL_README must name the README whose recipe is tested"
#endif

namespace {

constexpr const char* RECIPE_HEADING = "## Growing a full catalogue";
// How the recipe starts the program, as the README's run command built it.
constexpr const char* PROGRAM = "./build/quimbrel";

// The commands of the shell blocks (```sh) of the README's section on growing
// a catalogue, one a line, in order.
std::vector<std::string> recipeCommands() {
  std::ifstream readme(QUIMBREL_README);
  std::vector<std::string> commands;
  bool inSection = false;
  bool inBlock = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.rfind("## ", 0) == 0) {
      inSection = line == RECIPE_HEADING;
      continue;
    }
    if (!inSection) {
      continue;
    }
    if (line.rfind("```", 0) == 0) {
      inBlock = !inBlock && line == "```sh";
      continue;
    }
    if (inBlock && line.find_first_not_of(' ') != std::string::npos) {
      commands.push_back(line);
    }
  }
  return commands;
}

struct ShellResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs 'command' with /bin/sh in 'folder', its standard input read from the
// file 'inputPath'.
ShellResult runShell(const std::string& folder, const std::string& command, const std::string& inputPath,
                     const TempFolder& scratch) {
  const std::string outPath = scratch.file("out");
  const std::string errPath = scratch.file("err");
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::chdir(folder.c_str()) != 0 || ::dup2(in, STDIN_FILENO) < 0 ||
        ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) {
      ::_exit(126);
    }
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ShellResult result;
  int waitStatus = 0;
  if (pid > 0 && ::waitpid(pid, &waitStatus, 0) == pid) {
    result.status = statusOf(waitStatus);
  }
  result.out = scratch.read("out").value_or("");
  result.err = scratch.read("err").value_or("");
  return result;
}

struct Activity {
  std::string title;
  std::string location;
  char season;
  std::string seasonName;
  std::string description;
  int year;
  int month;

  std::string line() const {
    std::ostringstream text;
    text << title << '|' << location << '|' << season << '|' << description << '|' << year << '|' << month
         << '\n';
    return text.str();
  }
  std::string shown() const {
    std::ostringstream text;
    text << "\nName:        " << title << "\nLocation:    " << location << "\nDescription: " << description
         << "\nSeason:      " << seasonName << "\nLatest date: " << month << '/' << year << '\n';
    return text.str();
  }
};

const std::vector<Activity> OLD_ACTIVITIES = {
    {"Kayak the bay", "Harbour Point", 'u', "summer", "Paddle along the cliffs at dawn", 2012, 8},
    {"Maple walk", "North Ridge", 'f', "fall", "", 2013, 10},
    {"Skate the pond", "Mill Pond", 'w', "winter", "Bring a thermos", 2014, 1},
};
const std::vector<Activity> NEW_ACTIVITIES = {
    {"Tulip fields", "Lowland farm", 's', "spring", "The week after Easter", 2015, 4},
    {"Night swim", "Harbour Point", 'u', "summer", "Only on a calm night", 2015, 7},
};

// The answers that add 'activities' to a new catalogue that has room for
// them, and quit.
std::string answersAdding(const std::vector<Activity>& activities) {
  std::ostringstream answers;
  answers << activities.size() << '\n';
  for (const Activity& activity : activities) {
    answers << "n\n"
            << activity.title << '\n'
            << activity.location << '\n'
            << activity.season << '\n'
            << activity.description << '\n'
            << activity.year << '\n'
            << activity.month << '\n';
  }
  answers << "q\n";
  return answers.str();
}

std::string savedForm(const std::vector<Activity>& activities) {
  std::string content = std::to_string(activities.size()) + "\n";
  for (const Activity& activity : activities) {
    content += activity.line();
  }
  return content;
}

struct StartingFile {
  const char* name;
  std::string content;
};

// A full catalogue as the program saves it, and as hands may leave it: the
// recipe must carry over every form the program loads.
std::vector<StartingFile> startingFiles() {
  const std::string saved = savedForm(OLD_ACTIVITIES);
  std::string windowsLines = " 3\r\n";
  for (const Activity& activity : OLD_ACTIVITIES) {
    std::string line = activity.line();
    line.insert(line.size() - 1, "\r");
    windowsLines += line;
  }
  return {
      {"SavedByTheProgram", saved},
      {"CarriageReturnsAndBlankLinesAfter", windowsLines + "\n  \n"},
      {"NoLineEndAtTheEnd", saved.substr(0, saved.size() - 1)},
  };
}

}  // namespace

TEST(GrowCatalogue, TheReadmeRecipeKeepsEveryActivity) {
  const std::vector<std::string> commands = recipeCommands();
  ASSERT_FALSE(commands.empty()) << "no ```sh block under \"" << RECIPE_HEADING << "\" in "
                                 << QUIMBREL_README;
  for (const StartingFile& start : startingFiles()) {
    SCOPED_TRACE(start.name);
    TempFolder folder;
    TempFolder scratch;
    std::filesystem::create_directory(folder.file("build"));
    std::filesystem::create_symlink(QUIMBREL_BINARY, folder.file(PROGRAM));
    folder.write("database.txt", start.content);
    // The recipe starts the program twice: to make a catalogue of the new
    // activities, then on the joined one, listed with "a".
    const std::vector<std::string> sessions = {answersAdding(NEW_ACTIVITIES), "a\nq\n"};
    std::size_t sessionsRun = 0;
    scratch.write("none", "");
    ShellResult last;
    for (const std::string& command : commands) {
      std::string input = scratch.file("none");
      if (command.rfind(PROGRAM, 0) == 0) {
        ASSERT_LT(sessionsRun, sessions.size()) << "the recipe starts the program more often than expected";
        scratch.write("session", sessions[sessionsRun++]);
        input = scratch.file("session");
      }
      last = runShell(folder.path(), command, input, scratch);
      ASSERT_EQ(last.status, 0) << command << "\n" << last.err;
    }
    ASSERT_EQ(sessionsRun, sessions.size()) << "the recipe no longer ends by starting the joined catalogue";

    // The last command is the program on the joined catalogue, which lists
    // the old activities, then the new ones, and saves them all.
    std::vector<Activity> all = OLD_ACTIVITIES;
    all.insert(all.end(), NEW_ACTIVITIES.begin(), NEW_ACTIVITIES.end());
    EXPECT_EQ(last.err, "");
    EXPECT_EQ(last.out.rfind("\nDatabase file found.\nLoading 5 entries.\n", 0), 0U) << last.out;
    std::string listing = "-= Activities =-\n";
    for (const Activity& activity : all) {
      listing += activity.shown();
    }
    EXPECT_NE(last.out.find(listing), std::string::npos) << last.out;
    EXPECT_EQ(folder.read("database.txt"), savedForm(all));
  }
}
