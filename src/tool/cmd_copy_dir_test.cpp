/*
 * Tests copy-dir through the tool's entry point. A successful copy creates missing parents and
 * keeps file content, printing nothing. Each failure exits 1 with one exact error line on standard
 * error and nothing on standard output.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/temp_folder.h"
#include "support/tool_run.h"
#include "tool/commands.h"

namespace zv::tool {
namespace {

using zv::testing::readFile;
using zv::testing::TempFolder;
using zv::testing::writeFile;

// Prepends the command word so each case passes only SRC and DST.
zv::testing::ToolRun copyDir(const Args& words) {
  Args args{"copy-dir"};
  args.insert(args.end(), words.begin(), words.end());
  return zv::testing::invokeTool(args);
}

TEST(CopyDirCommand, CopiesTheTree) {
  TempFolder tmp;
  writeFile(tmp / "src/Contents/MacOS/run", "#!/bin/sh\n", 0755);
  auto o = copyDir({tmp / "src", tmp / "a/dst"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(readFile(tmp / "a/dst/Contents/MacOS/run"), "#!/bin/sh\n");
}

TEST(CopyDirCommand, FailureIsReportedWithTheErrorText) {
  TempFolder tmp;
  // dst exists beforehand for the "already exists" case; an empty regular file serves as the
  // non-folder source.
  ASSERT_EQ(::mkdir((tmp / "src").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((tmp / "dst").c_str(), 0755), 0);
  writeFile(tmp / "file", "");
  struct Case {
    std::string src, dst, err;
  } cases[] = {
      {tmp / "src", tmp / "dst", "error: destination already exists\n"},
      {tmp / "file", tmp / "new", "error: source is not a directory\n"},
      {tmp / "src", tmp / "src/sub/dst", "error: destination lies inside the source\n"},
      {tmp / "src", tmp / "dst/../src", "error: destination lies inside the source\n"},
      {tmp / "missing", tmp / "new",
       "error: stat " + (tmp / "missing") + ": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src);
    auto o = copyDir({c.src, c.dst});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.err);
  }
  // The refused copy into src/sub/dst must not have created its missing parent folders.
  EXPECT_FALSE(zv::testing::present(tmp / "src/sub"));
}

}  // namespace
}  // namespace zv::tool
