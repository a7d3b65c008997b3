// The README's recipe for growing a full catalogue, run as a person runs it:
// its commands are taken from README.md and typed into a shell at a terminal,
// the program among them (installed, found on PATH), stopped with Ctrl-Z
// while the file is put back, and continued with fg.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "process.h"
#include "shellInTmux.h"

#ifndef QUIMBREL_README
#error "QUIMBREL_README must name the README whose recipe is tested"
#endif

namespace {

constexpr const char* RECIPE_HEADING = "## Growing a full catalogue";
const std::string ENTER = "\r";
const std::string CTRL_Z = "\x1a";
const std::string MENU_END = "(Q)uit and save changes";

// The shell blocks (```sh) of the README's section on growing a catalogue,
// each as its commands, one a line, in order.
std::vector<std::vector<std::string>> recipeBlocks() {
  std::ifstream readme(QUIMBREL_README);
  std::vector<std::vector<std::string>> blocks;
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
      if (inBlock) {
        blocks.emplace_back();
      }
      continue;
    }
    if (inBlock && line.find_first_not_of(' ') != std::string::npos) {
      blocks.back().push_back(line);
    }
  }
  return blocks;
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
  // The answers that add it at the menu.
  std::vector<std::string> answers() const {
    return {"n",
            title,
            location,
            std::string(1, season),
            description,
            std::to_string(year),
            std::to_string(month)};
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

// A full catalogue as the program saves it, and as hands and other editors
// may leave it: the recipe must carry over every form the program loads.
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
      {"ByteOrderMark", "\xef\xbb\xbf" + saved},
  };
}

}  // namespace

TEST(QuimbrelGrowCatalogue, TheReadmeRecipeKeepsEveryActivityInOrder) {
  if (!tmuxInstalled()) {
    GTEST_SKIP() << "tmux is not installed (Debian package tmux)";
  }
  const std::vector<std::vector<std::string>> blocks = recipeBlocks();
  // Before Ctrl-Z, ending with the start of the program; after it, ending
  // with fg.
  ASSERT_EQ(blocks.size(), 2U) << "the recipe under \"" << RECIPE_HEADING << "\" in " << QUIMBREL_README;
  ASSERT_EQ(blocks[0].back(), "quimbrel");
  ASSERT_EQ(blocks[1].back(), "fg");
  // The program as installed, on PATH.
  const TempFolder installed;
  std::filesystem::create_symlink(QUIMBREL_BINARY, installed.file("quimbrel"));

  std::vector<Activity> all = OLD_ACTIVITIES;
  all.insert(all.end(), NEW_ACTIVITIES.begin(), NEW_ACTIVITIES.end());
  for (const StartingFile& start : startingFiles()) {
    SCOPED_TRACE(start.name);
    const TempFolder folder;
    folder.write("database.txt", start.content);
    ShellInTmux shell("bash --norc --noprofile", folder.path(), installed.path());
    ASSERT_TRUE(shell.started());

    for (const std::string& command : blocks[0]) {
      shell.type(command + ENTER);
    }
    ASSERT_TRUE(shell.shows("How many entries maximum do you wish to create?")) << shell.screen();
    std::vector<std::string> answers = {std::to_string(NEW_ACTIVITIES.size())};
    for (const Activity& activity : NEW_ACTIVITIES) {
      const std::vector<std::string> more = activity.answers();
      answers.insert(answers.end(), more.begin(), more.end());
    }
    for (const std::string& answer : answers) {
      ASSERT_TRUE(shell.reading());
      shell.type(answer + ENTER);
    }
    ASSERT_TRUE(shell.shows(MENU_END, 1 + NEW_ACTIVITIES.size())) << shell.screen();
    ASSERT_TRUE(shell.reading());

    shell.type(CTRL_Z);
    ASSERT_TRUE(shell.shows("Stopped")) << shell.screen();
    ASSERT_TRUE(waitUntil([&] { return shell.foreground() != "quimbrel\n"; }));
    for (const std::string& command : blocks[1]) {
      shell.type(command + ENTER);
    }
    ASSERT_TRUE(waitUntil([&] { return shell.foreground() == "quimbrel\n"; })) << shell.screen();
    ASSERT_TRUE(shell.reading());
    shell.type("q" + ENTER);
    ASSERT_TRUE(waitUntil([&] { return shell.foreground() != "quimbrel\n"; })) << shell.screen();
    EXPECT_TRUE(shell.shows("quimbrel: database.txt was changed by another program")) << shell.screen();
    EXPECT_FALSE(folder.read("old.txt").has_value());

    // Every activity, the old ones first, in the saved form, which the
    // next start loads and lists in that order.
    EXPECT_EQ(folder.read("database.txt"), savedForm(all));
    const RunResult listed = runProgram(folder.path(), "a\nq\n");
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.err, "");
    EXPECT_EQ(listed.out.rfind("\nDatabase file found.\nLoading 5 entries.\n", 0), 0U) << listed.out;
    std::string listing = "-= Activities =-\n";
    for (const Activity& activity : all) {
      listing += activity.shown();
    }
    EXPECT_NE(listed.out.find(listing), std::string::npos) << listed.out;
  }
}

// The README runs the program in the source folder: the catalogue it makes
// there is the user's, and git leaves it out of what it shows and commits.
// NOLINTBEGIN(cert-env33-c): git, run on the source folder's own path
TEST(QuimbrelSourceFolder, TheCatalogueMadeThereIsIgnoredByGit) {
  const std::string source = std::filesystem::path(QUIMBREL_README).parent_path().string();
  if (std::system(("git -C '" + source + "' rev-parse --git-dir >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "the sources are not in a git checkout, or git is not installed";
  }
  EXPECT_EQ(std::system(("git -C '" + source + "' check-ignore -q --no-index database.txt").c_str()), 0);
}
// NOLINTEND(cert-env33-c)
