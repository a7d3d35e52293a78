/*
 * Tests whole-file replacement: contents, modes and, through namesIn, that no temporary file is
 * left in the folder after success or failure. Failures are caused by a folder at the target's
 * name, a missing parent folder, or a named pipe at the ".new" name. The pipe case runs in a
 * limited child process, so a blocked write cannot stall the test run.
 */
#include "platform/replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/limited_child.h"
#include "support/result_matchers.h"
#include "support/temp_folder.h"

namespace zv {
namespace {

using testing::IsOk;
using ::testing::Not;

// Sorted so that comparisons do not depend on directory order; dot-named temporary files are
// listed too.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.push_back(e.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplaceFile, ReplacesTheWholeFileWithTheModeGiven) {
  testing::TempFolder dir;
  testing::writeFile(dir / "status.json", "old", 0600);
  // 0644 results whatever the process mask, since replaceFileContent sets the mode after creating
  // the file.
  ASSERT_TRUE(replaceFileContent(dir / "status.json", "new content", 0644));
  EXPECT_EQ(testing::readFile(dir / "status.json"), "new content");
  EXPECT_EQ(testing::modeOf(dir / "status.json"), 0644u);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"status.json"});
}

TEST(ReplaceFile, AFailedReplacementLeavesWhatWasThereAndNoTemporaryFile) {
  testing::TempFolder dir;
  testing::writeFile(dir / "taken/inside", "kept");
  // The target is a folder, so the rename fails, and the message names the random ".taken."
  // temporary file.
  auto r = replaceFileContent(dir / "taken", "new", 0644);
  ASSERT_THAT(r, Not(IsOk()));
  EXPECT_EQ(r.error().message.rfind("rename " + dir.path() + "/.taken.", 0), 0u)
      << r.error().message;
  EXPECT_EQ(testing::readFile(dir / "taken/inside"), "kept");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"taken"});

  // A missing parent folder makes mkstemp fail with a not-found error before anything is written.
  auto missing = replaceFileContent(dir / "no/such/file", "new", 0644);
  ASSERT_THAT(missing, Not(IsOk()));
  EXPECT_TRUE(missing.error().isNotFound()) << missing.error().message;
}

TEST(ReplaceFile, AFileBesideIsNewInTheSameFolderWithThePlainCreationMode) {
  testing::TempFolder dir;
  ScopedCreationMask mask(022);
  EXPECT_EQ(fileCreationMask(), 022u);
  // 0666 less the mask 022 gives the 0644 checked below.
  auto a = createFileBeside(dir / "Game.zip", 0666);
  auto b = createFileBeside(dir / "Game.zip", 0666);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(std::filesystem::path(*a).parent_path(), dir.path());
  EXPECT_EQ(std::filesystem::path(*a).filename().string().rfind(".Game.zip.", 0), 0u) << *a;
  EXPECT_EQ(testing::modeOf(*a), 0644u);
  ASSERT_TRUE(renameOver(*a, dir / "Game.zip"));
  // Game.zip now holds a's file, and b's file is still beside it.
  EXPECT_EQ(namesIn(dir.path()).size(), 2u);
}

using zv::testing::modeOf;
using zv::testing::present;
using zv::testing::readFile;
using zv::testing::TempFolder;
using zv::testing::writeFile;

TEST(ReplaceFile, ReplacesTheWholeContentAndLeavesNoNewFile) {
  TempFolder tmp;
  const std::string path = tmp / "record";
  struct Case {
    const char* name;
    const char* before;    // nullptr: no file yet
    const char* leftover;  // a ".new" file from an earlier crash; nullptr: none
  } cases[] = {
      {"new file", nullptr, nullptr},
      {"longer old content", "a much longer old content", nullptr},
      {"leftover new file", "old", "half a rec"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)::unlink(path.c_str());
    if (c.before) writeFile(path, c.before);
    if (c.leftover) writeFile(path + ".new", c.leftover);
    ASSERT_OK(replaceFile(path, "fresh", 0644));
    EXPECT_EQ(readFile(path), "fresh");
    EXPECT_FALSE(present(path + ".new"));
  }
  // replaceFile lets the system apply the mask, so the expected mode is 0644 less the current
  // mask.
  EXPECT_EQ(modeOf(path) & 0777, 0644u & ~static_cast<unsigned>(fileCreationMask()));
}

// The rename is refused by a folder in the way: nothing changes there, and
// nothing is left beside it.
TEST(ReplaceFile, AFailedRenameLeavesThePlaceAsItWas) {
  TempFolder tmp;
  const std::string path = tmp / "record";
  // Makes a folder at the target's name.
  writeFile(path + "/inside", "kept");
  auto r = replaceFile(path, "fresh", 0644);
  ASSERT_THAT(r, Not(IsOk()));
  EXPECT_EQ(r.error().message.rfind("rename ", 0), 0u) << r.error().message;
  EXPECT_EQ(readFile(path + "/inside"), "kept");
  EXPECT_FALSE(present(path + ".new"));
}

// A named pipe at the new file's name, made there by anyone: the write is
// refused at once instead of waiting for a reader, the pipe goes, and the
// next replacement goes through.
TEST(ReplaceFile, APipeAtTheNewFilesNameIsRefusedWithoutWaiting) {
  testing::TempFolder dir;
  const std::string record = dir / "launcher-update.json";
  testing::writeFile(record, "old");
  ASSERT_EQ(::mkfifo((record + ".new").c_str(), 0644), 0);
  // Runs in a child with a hang guard, so a wait for a pipe reader cannot stall the run; a
  // non-empty report means the write went through the pipe.
  auto outcome = testing::runInLimitedChild(
      [&]() -> std::string {
        auto r = replaceFile(record, "new", 0644);
        return r ? "written through a pipe" : "";
      },
      {.hangGuardSeconds = 10});
  EXPECT_TRUE(outcome.exitedNormally && outcome.report.empty()) << outcome.describe();
  EXPECT_EQ(testing::readFile(record), "old");
  // The pipe is gone and nothing else was left.
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"launcher-update.json"});
  ASSERT_OK(replaceFile(record, "new", 0644));
  EXPECT_EQ(testing::readFile(record), "new");
}

}  // namespace
}  // namespace zv
