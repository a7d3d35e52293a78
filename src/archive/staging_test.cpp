#include "archive/staging.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/result_matchers.h"
#include "support/temp_folder.h"

namespace zv {
namespace {

using testing::present;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplaceByRename, PutsTheNewEntryInPlaceAndLeavesNoStagingFolder) {
  for (bool installed : {true, false}) {
    SCOPED_TRACE(installed ? "replacing one" : "with none there");
    TempFolder apps;
    if (installed) writeFile(apps / "Zentivarollo.app/Contents/MacOS/run", "old");
    writeFile(apps / "incoming/Zentivarollo.app/Contents/MacOS/run", "new");

    ASSERT_OK(replaceByRename(apps.path(), apps / "incoming/Zentivarollo.app",
                              apps / "Zentivarollo.app"));
    EXPECT_EQ(readFile(apps / "Zentivarollo.app/Contents/MacOS/run"), "new");
    EXPECT_EQ(namesIn(apps.path()), (std::vector<std::string>{"Zentivarollo.app", "incoming"}));
  }
}

// A process that dies between the two renames of a replacement leaves the
// old entry set aside and nothing in its place. The next clean-up puts it
// back, whole, before any staging folder is deleted.
TEST(ReplaceByRename, AnEntrySetAsideByAReplacementThatDiedGoesBack) {
  TempFolder apps;
  writeFile(apps / "Zentivarollo.app/Contents/MacOS/run", "old");
  writeFile(apps / "Zentivarollo.app/Contents/Info.plist", "<plist/>");
  auto aside = setAsideForReplacement(apps.path(), apps / "Zentivarollo.app");
  ASSERT_OK(aside);
  ASSERT_FALSE(present(apps / "Zentivarollo.app"));
  // Set aside by a game update, which deletes without putting back.
  auto games = setAside(apps.path(), {});
  ASSERT_OK(games);
  writeFile(*games + "/Old.app/run", "old game");

  putBackSetAside(apps.path());
  EXPECT_EQ(readFile(apps / "Zentivarollo.app/Contents/MacOS/run"), "old");
  EXPECT_EQ(readFile(apps / "Zentivarollo.app/Contents/Info.plist"), "<plist/>");
  EXPECT_FALSE(present(apps / "Old.app"));

  // Once back, a second look finds nothing more to do.
  putBackSetAside(apps.path());
  EXPECT_EQ(readFile(apps / "Zentivarollo.app/Contents/MacOS/run"), "old");
}

// Only an empty place is filled, and only from a journal that names one
// entry of the folder itself.
TEST(ReplaceByRename, NothingGoesBackWhereItDoesNotBelong) {
  struct Case {
    const char* name;
    std::string journal;
    bool placeTaken;
  } cases[] = {
      {"the new entry is in place", "Zentivarollo.app", true},
      {"a name with a folder", "sub/Zentivarollo.app", false},
      {"a parent", "..", false},
      {"empty", "", false},
      {"a NUL byte", std::string("Zentivarollo.app\0x", 18), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder apps;
    writeFile(apps / "Zentivarollo.app/Contents/MacOS/run", "old");
    writeFile(apps / "sub/.keep", "");
    auto aside = setAsideForReplacement(apps.path(), apps / "Zentivarollo.app");
    ASSERT_OK(aside);
    writeFile(*aside + "/journal", c.journal);
    if (c.placeTaken) writeFile(apps / "Zentivarollo.app/Contents/MacOS/run", "new");
    const auto before = namesIn(apps.path());

    putBackSetAside(apps.path());
    EXPECT_EQ(namesIn(apps.path()), before);
    EXPECT_EQ(namesIn(*aside), (std::vector<std::string>{"entry", "journal"}));
    if (c.placeTaken) {
      EXPECT_EQ(readFile(apps / "Zentivarollo.app/Contents/MacOS/run"), "new");
    }
  }
}

}  // namespace
}  // namespace zv
