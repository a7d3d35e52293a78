#include "platform/disk_space.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/result_matchers.h"
#include "support/temp_folder.h"

namespace zv {
namespace {

using zv::testing::HasErrorCode;
using zv::testing::TempFolder;
using zv::testing::writeFile;

constexpr std::uint64_t kMiB = 1 << 20;

// Blocks as the volume counts them, so the figures hold on any file system.
std::uint64_t blocksOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

// What removing a game bundle gives back: its own files and folders, at any
// depth; not what a link leads to, nor a file that keeps another name.
TEST(SpaceFreedByRemoving, CountsWhatGoesAndNothingThatStays) {
  TempFolder tmp;
  const std::string bundle = tmp / "Game.app";
  writeFile(bundle + "/Contents/MacOS/run", std::string(kMiB, 'r'));
  writeFile(bundle + "/Contents/Resources/a/b/c/deep", std::string(2 * kMiB, 'd'));
  writeFile(tmp / "outside", std::string(4 * kMiB, 'o'));
  ASSERT_EQ(::symlink((tmp / "outside").c_str(), (bundle + "/Contents/link").c_str()), 0);
  ASSERT_EQ(::link((tmp / "outside").c_str(), (bundle + "/Contents/hard").c_str()), 0);

  auto freed = spaceFreedByRemoving(bundle);
  ASSERT_TRUE(freed) << freed.error().message;
  const std::uint64_t files = blocksOf(bundle + "/Contents/MacOS/run") +
                              blocksOf(bundle + "/Contents/Resources/a/b/c/deep");
  EXPECT_GE(*freed, files);
  // Folders and the link take a few blocks; the 4 MiB outside are not counted,
  // through the link nor through the second name.
  EXPECT_LT(*freed, files + kMiB);
}

TEST(SpaceFreedByRemoving, AFileOrALinkAloneIsItself) {
  TempFolder tmp;
  writeFile(tmp / "file", std::string(kMiB, 'f'));
  ASSERT_EQ(::symlink((tmp / "file").c_str(), (tmp / "link").c_str()), 0);
  EXPECT_EQ(spaceFreedByRemoving(tmp / "file").value_or(0), blocksOf(tmp / "file"));
  EXPECT_LT(spaceFreedByRemoving(tmp / "link").value_or(kMiB), kMiB);
  EXPECT_THAT(spaceFreedByRemoving(tmp / "missing"), HasErrorCode(ENOENT));
}

}  // namespace
}  // namespace zv
