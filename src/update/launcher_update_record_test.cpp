#include "update/launcher_update_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/file_system.h"
#include "support/result_matchers.h"
#include "support/temp_folder.h"

namespace zv {
namespace {

using testing::present;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

TEST(LauncherUpdateRecord, KeepsTheLastUpdateUnderANameNoListingMatches) {
  TempFolder base;
  EXPECT_FALSE(lastLauncherUpdate(base.path()));
  ASSERT_OK(recordLauncherUpdate(base.path(), {"1.0.8", "1.0.7", "ab12"}));
  ASSERT_OK(recordLauncherUpdate(base.path(), {"1.0.9+mac", "1.0.8", "cd34"}));
  auto last = lastLauncherUpdate(base.path());
  ASSERT_TRUE(last);
  EXPECT_EQ(last->published, "1.0.9+mac");
  EXPECT_EQ(last->over, "1.0.8");
  EXPECT_EQ(last->bundle, "cd34");

  for (const char* pattern : {"*.app", "*.zip"}) {
    auto listed = listMatching(base / pattern);
    ASSERT_OK(listed);
    EXPECT_TRUE(listed->empty()) << pattern;
  }
  auto all = listMatching(base / "*");
  ASSERT_OK(all);
  EXPECT_EQ(*all, std::vector<std::string>{launcherUpdateRecordPath(base.path())});
}

// A record that cannot be read counts as none: one more update, never a
// start that stops on it. Writing the next one replaces whatever is there.
TEST(LauncherUpdateRecord, ADamagedRecordReadsAsNoneAndIsReplaced) {
  struct Case {
    const char* name;
    std::string content;  // written at the record's place
    bool folder;          // a folder there instead, holding a file
  } cases[] = {
      {"empty", "", false},
      {"cut off", R"({"published":"1.0.8","ov)", false},
      {"not an object", R"(["1.0.8","1.0.7"])", false},
      {"a member missing", R"({"published":"1.0.8"})", false},
      {"a number", R"({"published":1.08,"over":"1.0.7"})", false},
      {"binary", std::string("\0\xff\xfe{", 4), false},
      {"far too long",
       R"({"published":"1.0.8","over":"1.0.7","x":")" + std::string(8000, 'x') + "\"}", false},
      {"a folder", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder base;
    const std::string path = launcherUpdateRecordPath(base.path());
    if (c.folder) {
      writeFile(path + "/inside", "x");
    } else {
      writeFile(path, c.content);
    }
    EXPECT_FALSE(lastLauncherUpdate(base.path()));
    ASSERT_OK(recordLauncherUpdate(base.path(), {"1.0.8", "1.0.7", "ab12"}));
    auto last = lastLauncherUpdate(base.path());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->published, "1.0.8");
    EXPECT_EQ(last->over, "1.0.7");
  }
}

// The record holds an update back only for the bundle it installed; one
// written before records named their bundle holds back nothing, so that it
// costs at most one more update and never blocks one for good.
TEST(LauncherUpdateRecord, HoldsBackAnUpdateOnlyForTheBundleItInstalled) {
  TempFolder base;
  auto installed = [](std::string digest) {
    return [digest]() -> Result<std::string> {
      if (digest.empty()) return fail("open Info.plist: Permission denied");
      return digest;
    };
  };
  struct Case {
    const char* name;
    std::string record;  // the record's text; empty: no record
    std::string digest;  // of the bundle there now; empty: it cannot be read
    bool made;
  } cases[] = {
      {"the bundle it installed", R"({"published":"1.0.8","over":"1.0.7","bundle":"ab12"})", "ab12",
       true},
      {"a bundle put there since", R"({"published":"1.0.8","over":"1.0.7","bundle":"ab12"})",
       "cd34", false},
      {"a bundle that cannot be read", R"({"published":"1.0.8","over":"1.0.7","bundle":"ab12"})",
       "", false},
      {"a record from before bundles were named", R"({"published":"1.0.8","over":"1.0.7"})", "ab12",
       false},
      {"an empty bundle", R"({"published":"1.0.8","over":"1.0.7","bundle":""})", "", false},
      {"a bundle that is no text", R"({"published":"1.0.8","over":"1.0.7","bundle":12})", "12",
       false},
      {"another published version", R"({"published":"1.0.9","over":"1.0.7","bundle":"ab12"})",
       "ab12", false},
      {"over another launcher", R"({"published":"1.0.8","over":"1.0.6","bundle":"ab12"})", "ab12",
       false},
      {"no record", "", "ab12", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)removeAll(launcherUpdateRecordPath(base.path()));
    if (!c.record.empty()) writeFile(launcherUpdateRecordPath(base.path()), c.record);
    EXPECT_EQ(launcherUpdateMadeFor(lastLauncherUpdate(base.path()), "1.0.8", "1.0.7",
                                    installed(c.digest)),
              c.made);
  }
}

}  // namespace
}  // namespace zv
