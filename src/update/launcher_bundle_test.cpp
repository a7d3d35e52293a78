/*
 * Tests launcherBundleDigest by digesting one reference bundle, then altering a fresh copy in one
 * way per case and comparing digests. Only changes to Info.plist or to the files directly in
 * Contents/MacOS may change the digest. A bundle without Contents/MacOS, or with nothing at its
 * path, must fail.
 */
#include "update/launcher_bundle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/result_matchers.h"
#include "support/temp_folder.h"

namespace zv {
namespace {

using testing::TempFolder;
using testing::writeFile;

// Two executables and an Info.plist that are digested, plus a resource outside every digested
// part.
void makeBundle(const std::string& bundle) {
  writeFile(bundle + "/Contents/MacOS/zentivarollo", "launcher 1.0.8", 0755);
  writeFile(bundle + "/Contents/MacOS/helper", "helper", 0755);
  writeFile(bundle + "/Contents/Info.plist", "<plist>1.0.8</plist>");
  writeFile(bundle + "/Contents/Resources/logo.png", "logo");
}

// The digest tells the launcher an update installed from one put there later.
TEST(LauncherBundleDigest, ChangesWithTheExecutablesAndInfoPlistOnly) {
  TempFolder tmp;
  const std::string original = tmp / "original/Zentivarollo.app";
  makeBundle(original);
  auto digest = launcherBundleDigest(original);
  ASSERT_OK(digest);
  // 64 hex characters, the length of a SHA-256 digest.
  EXPECT_EQ(digest->size(), 64u);

  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;
    bool same;
  } cases[] = {
      {"an identical copy", [](const std::string&) {}, true},
      {"another resource",
       [](const std::string& b) { writeFile(b + "/Contents/Resources/x", "x"); }, true},
      {"another executable",
       [](const std::string& b) {
         // The same length as "launcher 1.0.8", so only the content can tell the two apart.
         writeFile(b + "/Contents/MacOS/zentivarollo", "launcher 1.0.7");
       },
       false},
      {"another Info.plist",
       [](const std::string& b) { writeFile(b + "/Contents/Info.plist", "<plist>1.0.7</plist>"); },
       false},
      {"no Info.plist",
       [](const std::string& b) { ASSERT_EQ(::unlink((b + "/Contents/Info.plist").c_str()), 0); },
       false},
      {"an empty Info.plist",
       [](const std::string& b) { writeFile(b + "/Contents/Info.plist", ""); }, false},
      {"one more executable",
       [](const std::string& b) { writeFile(b + "/Contents/MacOS/more", ""); }, false},
      {"an executable renamed",
       [](const std::string& b) {
         ASSERT_EQ(::rename((b + "/Contents/MacOS/helper").c_str(),
                            (b + "/Contents/MacOS/helper2").c_str()),
                   0);
       },
       false},
      // Links are never followed: the same bytes behind a link are not the file.
      {"Info.plist a link to the same text",
       [](const std::string& b) {
         // The link's target holds the very same bytes, yet the digest differs because addPart
         // hashes a link as "-".
         writeFile(b + "/plist", "<plist>1.0.8</plist>");
         ASSERT_EQ(::unlink((b + "/Contents/Info.plist").c_str()), 0);
         ASSERT_EQ(::symlink("../plist", (b + "/Contents/Info.plist").c_str()), 0);
       },
       false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own copy, so no change carries into the next case.
    const std::string copy = tmp / ("copy" + std::to_string(n++) + "/Zentivarollo.app");
    makeBundle(copy);
    c.change(copy);
    auto other = launcherBundleDigest(copy);
    ASSERT_OK(other);
    EXPECT_EQ(*other == *digest, c.same);
  }
}

TEST(LauncherBundleDigest, ABundleWithoutExecutablesFolderIsAnError) {
  TempFolder tmp;
  writeFile(tmp / "Zentivarollo.app/Contents/Info.plist", "<plist/>");
  EXPECT_FALSE(launcherBundleDigest(tmp / "Zentivarollo.app"));
  // Nothing at the path fails as well, because Contents/MacOS cannot be listed there.
  EXPECT_FALSE(launcherBundleDigest(tmp / "missing.app"));
}

}  // namespace
}  // namespace zv
