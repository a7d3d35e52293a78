#include "platform/replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace zv {
namespace {

using zv::testing::modeOf;
using zv::testing::present;
using zv::testing::readFile;
using zv::testing::TempDir;
using zv::testing::writeFile;

TEST(ReplaceFile, ReplacesTheWholeContentAndLeavesNoNewFile) {
  TempDir tmp;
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
  EXPECT_EQ(modeOf(path) & 0777, 0644u & ~static_cast<unsigned>(::umask(::umask(0))));
}

// The rename is refused by a folder in the way: nothing changes there, and
// nothing is left beside it.
TEST(ReplaceFile, AFailedRenameLeavesThePlaceAsItWas) {
  TempDir tmp;
  const std::string path = tmp / "record";
  writeFile(path + "/inside", "kept");
  auto r = replaceFile(path, "fresh", 0644);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("rename ", 0), 0u) << r.error().message;
  EXPECT_EQ(readFile(path + "/inside"), "kept");
  EXPECT_FALSE(present(path + ".new"));
}

}  // namespace
}  // namespace zv
