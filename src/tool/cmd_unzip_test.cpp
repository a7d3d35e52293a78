#include <gtest/gtest.h>

#include "support/temp_folder.h"
#include "support/tool_run.h"
#include "support/zip_builder.h"
#include "tool/commands.h"

namespace zv::tool {
namespace {

using testing::invokeTool;
using testing::ToolRun;

TEST(UnzipCommand, UnpacksByTheLaunchersRules) {
  testing::TempFolder dir;
  testing::writeZip(dir / "a.zip", {testing::unixEntry("Game.app/run", "bin", 0100755),
                                    testing::unixEntry("__MACOSX/._run", "meta", 0100644)});
  ToolRun r = invokeTool({"unzip", dir / "a.zip", dir / "out"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testing::readFile(dir / "out/Game.app/run"), "bin");
  EXPECT_EQ(testing::readFile(dir / "out/__MACOSX/._run"), "");
}

TEST(UnzipCommand, ReportsTheExtractionErrorAndFails) {
  testing::TempFolder dir;
  testing::writeZip(dir / "a.zip", {testing::unixEntry("../up.txt", "x", 0100644)});
  ToolRun r = invokeTool({"unzip", dir / "a.zip", dir / "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: entry outside the target folder: ../up.txt\n");
}

// The tool keeps no version record: only the archive itself is guarded,
// and only when it lies in the target.
TEST(UnzipCommand, RefusesOnlyAnEntryThatWouldOverwriteTheArchive) {
  testing::TempFolder dir;
  testing::writeZip(dir / "a.zip", {testing::unixEntry("version.txt", "9", 0100644),
                                    testing::unixEntry("A.ZIP", "z", 0100644)});
  ToolRun inside = invokeTool({"unzip", dir / "a.zip", dir.path()});
  EXPECT_EQ(inside.status, 1);
  EXPECT_EQ(inside.err, "error: entry would overwrite the archive being unpacked: A.ZIP\n");
  EXPECT_FALSE(testing::present(dir / "version.txt"));

  ToolRun elsewhere = invokeTool({"unzip", dir / "a.zip", dir / "out"});
  EXPECT_EQ(elsewhere.status, 0) << elsewhere.err;
  EXPECT_EQ(testing::readFile(dir / "out/version.txt"), "9");
  EXPECT_EQ(testing::readFile(dir / "out/A.ZIP"), "z");
}

}  // namespace
}  // namespace zv::tool
