#include <gtest/gtest.h>

#include <string>

#include "support/temp_folder.h"
#include "support/tool_run.h"
#include "tool/commands.h"

namespace zv::tool {
namespace {

zv::testing::ToolRun run(const Args& args, const std::string& input = "") {
  return zv::testing::invokeTool(args, input);
}

const char* const kDocument = R"({
  "Windows": {"CurrentVersion": "9.9.9"},
  "macosx": {"LoaderDownloadFileLoader": "https://h/l.zip", "CurrentVersion": "2.0.1",
             "CurrentMD5": null, "Note": [1, 2], "LoaderCurrentVersion": "1.0.7"},
  "Linux": null
} trailing text)";

TEST(StatusCommand, PrintsTheMacSectionInKeyOrder) {
  const std::string expected =
      R"({"CurrentVersion":"2.0.1","CurrentMD5":"","LoaderCurrentVersion":"1.0.7",)"
      R"("LoaderDownloadFileApp":"","LoaderDownloadFileLoader":"https://h/l.zip"})"
      "\n";
  zv::testing::TempFolder dir;
  zv::testing::writeFile(dir / "status.json", kDocument);

  auto fromFile = run({"status", dir / "status.json"});
  EXPECT_EQ(fromFile.status, 0);
  EXPECT_EQ(fromFile.out, expected);
  EXPECT_EQ(fromFile.err, "");

  auto fromInput = run({"status", "-"}, kDocument);
  EXPECT_EQ(fromInput.status, 0);
  EXPECT_EQ(fromInput.out, expected);
}

TEST(StatusCommand, ReportsAnUnreadableFile) {
  zv::testing::TempFolder dir;
  auto r = run({"status", dir / "missing.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "error: open " + (dir / "missing.json") + ": No such file or directory\n");

  auto folder = run({"status", dir.path()});
  EXPECT_EQ(folder.status, 1);
  EXPECT_TRUE(folder.err.starts_with("error: ")) << folder.err;
}

}  // namespace
}  // namespace zv::tool
