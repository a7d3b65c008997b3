// End-to-end tests of whole sessions: each folder of tests/sessions is typed
// into the built program through a pipe, in a fresh folder, and its standard
// output, standard error, status and database.txt compared byte for byte.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "gtest/gtest.h"
#include "process.h"

namespace {

namespace fs = std::filesystem;

const std::string SCROLL(100, '\n');

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Expected transcripts write the menu block as {menu} and the 100 newlines
// after a menu choice as {scroll}; everything else is literal.
std::string expandTranscript(std::string text) {
  for (const auto& [marker, replacement] : {std::pair{std::string("{menu}"), MENU}, {"{scroll}", SCROLL}}) {
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
      text.replace(at, marker.size(), replacement);
      at += replacement.size();
    }
  }
  return text;
}

// One folder of tests/sessions: "input" is typed, "database.before" (if any)
// is the database.txt the program starts with; "stdout", "stderr" (empty when
// absent), "status" (0 when absent) and "database.after" (no file when absent)
// are what must come out, byte for byte.
class Session : public testing::TestWithParam<std::string> {};

TEST_P(Session, TranscriptAndDatabaseMatch) {
  const fs::path fixture = fs::path(QUIMBREL_FIXTURES) / GetParam();
  const auto optional = [&fixture](const char* name) -> std::optional<std::string> {
    if (!fs::exists(fixture / name)) {
      return std::nullopt;
    }
    return readFile(fixture / name);
  };
  const TempFolder folder;
  if (const auto before = optional("database.before")) {
    folder.write("database.txt", *before);
  }

  const RunResult result = runProgram(folder.path(), readFile(fixture / "input"));

  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, std::stoi(optional("status").value_or("0")));
  EXPECT_EQ(result.out, expandTranscript(readFile(fixture / "stdout")));
  EXPECT_EQ(result.err, optional("stderr").value_or(""));
  EXPECT_EQ(folder.read("database.txt"), optional("database.after"));
  const auto expectedFiles = optional("database.after") || optional("database.before")
                                 ? std::vector<std::string>{"database.txt"}
                                 : std::vector<std::string>{};
  EXPECT_EQ(files(folder), expectedFiles) << "nothing else is left in the folder";
}

std::vector<std::string> sessionNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(QUIMBREL_FIXTURES)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

INSTANTIATE_TEST_SUITE_P(Quimbrel, Session, testing::ValuesIn(sessionNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
