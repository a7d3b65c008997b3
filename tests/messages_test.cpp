// What the program says besides the dialogue: an empty database.txt, which
// starts a new catalogue with a line on standard error, messages after the
// input ended at a terminal, which start on a line of their own, and the
// manual, which lists what the program says.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dialogue.h"
#include "fixtures.h"
#include "gtest/gtest.h"
#include "process.h"
#include "terminal.h"

namespace {

const std::string EMPTY_NOTICE =
    "quimbrel: database.txt is empty: a new catalogue is started, as when there is no file\n";

// An empty database.txt (as touch makes it) holds nothing to lose: the
// dialogue is byte for byte the one without a file, one line on standard
// error says why, and the save replaces the file as it replaces any other:
// its mode and owner stay, and a hard link to it keeps the old content.
TEST(QuimbrelEmptyDatabase, StartsANewCatalogueAsWhenThereIsNone) {
  struct Case {
    const char* name;
    std::string input;
  };
  const std::vector<Case> cases = {
      {"an activity added", "2\nn\nKayak\nBay\nu\nPaddle\n2012\n8\nq\n"},
      {"quit at once", "5\nq\n"},
      {"input ends in an activity", "1\nn\nKayak\n"},
      {"input ends at the capacity question", ""},
  };
  constexpr mode_t mode = 0604;
  constexpr uid_t owner = 1234;
  constexpr gid_t group = 5678;
  const bool root = ::geteuid() == 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder none;
    const RunResult withoutFile = runProgram(none.path(), c.input);

    const TempFolder folder;
    folder.write("database.txt", "");
    ASSERT_EQ(::chmod(folder.file("database.txt").c_str(), mode), 0);
    if (root) {
      ASSERT_EQ(::chown(folder.file("database.txt").c_str(), owner, group), 0);
    }
    ASSERT_EQ(::link(folder.file("database.txt").c_str(), folder.file("link.txt").c_str()), 0);
    const RunResult result = runProgram(folder.path(), c.input);

    EXPECT_EQ(result.status, withoutFile.status);
    EXPECT_EQ(result.out, withoutFile.out);
    EXPECT_EQ(result.err, EMPTY_NOTICE + withoutFile.err);
    EXPECT_EQ(folder.read("database.txt"), none.read("database.txt").value_or(""));
    EXPECT_EQ(folder.read("link.txt"), "");
    EXPECT_EQ(files(folder), (std::vector<std::string>{"database.txt", "link.txt"}));
    struct stat status {};
    ASSERT_EQ(::stat(folder.file("database.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode);
    if (root) {
      EXPECT_EQ(status.st_uid, owner);
      EXPECT_EQ(status.st_gid, group);
    }
  }
}

// A file whose size reads 0 but that holds bytes (here one in /proc, through
// a link) is read, not taken for an empty one.
TEST(QuimbrelEmptyDatabase, SizeZeroWithBytesInsideIsRead) {
  const std::string inProc = "/proc/sys/kernel/ostype";
  struct stat status {};
  if (::stat(inProc.c_str(), &status) != 0 || status.st_size != 0) {
    GTEST_SKIP() << inProc << " is not there, or its size does not read 0";
  }
  const TempFolder folder;
  ASSERT_EQ(::symlink(inProc.c_str(), folder.file("database.txt").c_str()), 0);

  const RunResult result = runProgram(folder.path(), "5\nq\n");

  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "\nDatabase file found.\n");
  EXPECT_EQ(result.err,
            "quimbrel: database.txt:1: expected the number of entries, found \"Linux\"; database.txt was "
            "left as it "
            "is: correct line 1\n");
}

// After Ctrl-D at a prompt, what the program says starts on a line of its
// own, with the line editor (which shows "^D") and without it (where the
// terminal shows nothing for it).
TEST(QuimbrelTerminalMessages, CtrlDMessageStartsOnALineOfItsOwn) {
  struct Step {
    std::string prompt;
    std::string answer;
  };
  struct Case {
    const char* name;
    // Answered before Ctrl-D, each at its prompt.
    std::vector<Step> before;
    std::string prompt;
    std::string message;
  };
  const std::string capacity = "How many entries maximum do you wish to create? ";
  const std::vector<Case> cases = {
      {"capacity question",
       {},
       capacity,
       "quimbrel: database.txt: not created: the input ended before the number of entries was given"},
      {"location",
       {{capacity, "1"}, {"(Q)uit and save changes", "n"}, {"Enter activity title: ", "Kayak"}},
       "Enter activity location: ",
       "quimbrel: the input ended during a new activity, which was not added"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    TerminalSession terminal(folder.path());
    for (const Step& step : c.before) {
      ASSERT_TRUE(terminal.waitFor(step.prompt));
      ASSERT_TRUE(terminal.waitUntilReading());
      terminal.type(step.answer + "\r");
    }
    ASSERT_TRUE(terminal.waitFor(c.prompt));
    ASSERT_TRUE(terminal.waitUntilReading());
    terminal.type("\x04");
    ASSERT_TRUE(terminal.waitFor(c.message)) << terminal.screen();
    terminal.wait();
    const std::string& screen = terminal.screen();
    const std::size_t prompt = screen.rfind(c.prompt);
    const std::size_t message = screen.find(c.message);
    ASSERT_NE(prompt, std::string::npos);
    ASSERT_GT(message, prompt);
    // The prompt's line is ended once: no blank line before the message.
    const std::string between = screen.substr(prompt + c.prompt.size(), message - prompt - c.prompt.size());
    ASSERT_FALSE(between.empty());
    EXPECT_EQ(between.find('\n'), between.size() - 1) << testing::PrintToString(between);
  }
}

// Standard output and standard error on one terminal, a prompt left
// unfinished by Ctrl-D, and several messages one after the other (the
// activity given up, the save that fails against a file-size limit, the
// activity given back): the first starts on a line of its own, and no empty
// line comes between one and the next.
TEST(QuimbrelTerminalMessages, MessagesInARowStartOnLinesOfTheirOwnWithNoEmptyLine) {
  const TempFolder folder;
  TerminalOptions options;
  options.fileSizeSoftLimit = 1;
  TerminalSession terminal(folder.path(), options);
  createDatabase(terminal, 2);
  addActivity(terminal, "Kayak");
  ASSERT_TRUE(terminal.waitFor(MENU_END));
  ASSERT_TRUE(terminal.waitUntilReading());
  terminal.type("n\r");
  const std::string prompt = "Enter activity location: ";
  ASSERT_TRUE(terminal.waitFor("Enter activity title: "));
  ASSERT_TRUE(terminal.waitUntilReading());
  terminal.type("Canoe\r");
  ASSERT_TRUE(terminal.waitFor(prompt));
  ASSERT_TRUE(terminal.waitUntilReading());
  terminal.type("\x04");
  EXPECT_EQ(terminal.wait(), 1);
  const std::string& screen = terminal.screen();
  const std::vector<std::string> messages = {
      "quimbrel: the input ended during a new activity, which was not added\r\n",
      "quimbrel: database.txt: cannot save: File too large\r\n",
      "quimbrel: 1 activity added in this session was not saved; here it is as a database line:\r\n" +
          onScreen(recordLine("Kayak"))};
  std::size_t at = screen.rfind(prompt);
  ASSERT_NE(at, std::string::npos) << screen;
  at += prompt.size();
  for (const std::string& message : messages) {
    const std::size_t found = screen.find(message, at);
    ASSERT_NE(found, std::string::npos) << testing::PrintToString(screen.substr(at));
    const std::string between = screen.substr(at, found - at);
    // After the prompt, its line is ended once (the editor may show "^D"
    // first); after a message, the next follows at once.
    EXPECT_EQ(between.find('\n'), between.empty() ? std::string::npos : between.size() - 1)
        << testing::PrintToString(between);
    EXPECT_EQ(at == screen.rfind(prompt) + prompt.size(), !between.empty())
        << testing::PrintToString(between);
    at = found + message.size();
  }
  EXPECT_EQ(screen.substr(at), "") << "nothing after the activity given back";
}

// The manual's text, as far as a search needs it: each line without its
// macro and the quotes around the macro's arguments, with the escapes of the
// characters that messages hold made those characters.
std::string manualText() {
  const std::string readme = QUIMBREL_README;
  std::ifstream manual(readme.substr(0, readme.rfind('/')) + "/doc/quimbrel.1");
  std::string text;
  for (std::string line; std::getline(manual, line);) {
    if (line.rfind('.', 0) == 0) {
      const std::size_t space = line.find(' ');
      line = space == std::string::npos ? std::string() : line.substr(space + 1);
      line.erase(std::remove(line.begin(), line.end(), '"'), line.end());
    }
    for (const auto& [escape, character] : std::vector<std::pair<std::string, std::string>>{
             {"\\(dq", "\""}, {"\\e", "\\"}, {"\\-", "-"}, {"\\(aq", "'"}}) {
      for (std::size_t at = line.find(escape); at != std::string::npos; at = line.find(escape, at + 1)) {
        line.replace(at, escape.size(), character);
      }
    }
    text += line + "\n";
  }
  return text;
}

// The parts of a message that are no number: what the manual must hold.
std::vector<std::string> fixedParts(const std::string& message) {
  std::vector<std::string> parts(1);
  for (const char c : message) {
    if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
      // A minus sign belongs to its number.
      if (!parts.back().empty() && parts.back().back() == '-') {
        parts.back().pop_back();
      }
      if (!parts.back().empty()) {
        parts.emplace_back();
      }
    } else {
      parts.back().push_back(c);
    }
  }
  return parts;
}

// Each line the program writes on standard error in these sessions, and the
// messages it gives in the dialogue, is listed in the manual, with its
// numbers as placeholders.
TEST(QuimbrelManual, ListsWhatTheProgramSays) {
  struct Case {
    const char* name;
    // No database.txt when empty.
    std::string database;
    std::string input;
    // A copy left by a save cut short, when not empty.
    std::string leftover = {};
  };
  // Named as a save names its new file; told of by that name, which stands
  // for any such name.
  const std::string copy = ".quimbrel-Ab3xY9";
  const std::string record = recordLine("Kayak");
  const std::vector<Case> cases = {
      {"full catalogue", "2\n" + record + record, "n\nq\n"},
      {"full catalogue of one", "1\n" + record, "n\nq\n"},
      {"byte-order mark",
       "\xef\xbb\xbf"
       "1\n" +
           record,
       "q\n"},
      {"blank line between records", "2\n" + record + "\n" + record, "q\n"},
      {"refused answers", "", "x\n1\nn\na|b\nKayak\nBay\nu\nPaddle\nnext\n2012\n8\nq\n"},
      {"copy left by a save cut short", "1\n" + record, "q\n", "2\n" + record + record},
      {"copy that is no catalogue", "1\n" + record, "q\n", "2\n" + record},
  };
  // The dialogue's own messages, told from its prompts and listings.
  const std::vector<std::string> dialogueMessages = {"Maximum number of entries reached.",
                                                     "Delete the \"database.txt\" file",
                                                     "Please enter a whole number", "cannot be used."};
  const std::string manual = manualText();
  ASSERT_NE(manual.find("\nGrowing a full catalogue\n"), std::string::npos) << "the section the advice names";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    if (!c.database.empty()) {
      folder.write("database.txt", c.database);
    }
    if (!c.leftover.empty()) {
      folder.write(copy, c.leftover);
    }
    const RunResult result = runProgram(folder.path(), c.input);
    std::vector<std::string> messages;
    std::istringstream err(result.err);
    for (std::string line; std::getline(err, line);) {
      // The copy's name, as a placeholder is, by a number.
      for (std::size_t at = line.find(copy); at != std::string::npos; at = line.find(copy, at)) {
        line.replace(at, copy.size(), "0");
      }
      messages.push_back(line);
    }
    std::istringstream out(result.out);
    for (std::string line; std::getline(out, line);) {
      for (const std::string& message : dialogueMessages) {
        // After the prompt, whose answer it refuses.
        if (const std::size_t at = line.find(message); at != std::string::npos) {
          messages.push_back(line.substr(at));
        }
      }
    }
    ASSERT_FALSE(messages.empty());
    for (const std::string& message : messages) {
      for (const std::string& part : fixedParts(message)) {
        EXPECT_NE(manual.find(part), std::string::npos) << "\"" << part << "\" of: " << message;
      }
    }
  }
}

}  // namespace
