/*
 * Checks that the status calls report each entry's kind, its full 07777 permission bits and its
 * size, and that an identity names the entry rather than the path. entryStatus sees a symbolic
 * link itself while fileStatus follows it. An open File's status is compared with its path's, and
 * changeMode is checked to set and read back the bits above the access ones.
 */
#include "platform/file_status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/file.h"
#include "platform/file_system.h"
#include "support/result_matchers.h"
#include "support/temp_folder.h"

namespace zv {
namespace {

using zv::testing::TempFolder;
using zv::testing::writeFile;

// Each kind of entry with the bits above 0777 that a folder or file can
// carry, since those are the bits a narrowing or a wrong mask loses first.
TEST(FileStatus, KindPermissionsAndSizeOfEachKindOfEntry) {
  TempFolder tmp;
  writeFile(tmp / "tool", "12345");
  // chmod after creating sets the exact bits; the creation mask could strip some from the mode
  // given to mkdir or mkfifo.
  ASSERT_EQ(::chmod((tmp / "tool").c_str(), 04751), 0);
  ASSERT_EQ(::mkdir((tmp / "shared").c_str(), 0700), 0);
  ASSERT_EQ(::chmod((tmp / "shared").c_str(), 01777), 0);
  ASSERT_EQ(::symlink("tool", (tmp / "link").c_str()), 0);
  ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(::chmod((tmp / "pipe").c_str(), 0620), 0);

  // The link is left out of this table because its kind depends on which status call is used; it
  // is checked after the loop.
  struct Case {
    std::string name;
    FileKind kind;
    Permissions permissions;
  } cases[] = {
      {"tool", FileKind::kRegular, kSetUserId | 0751},
      {"shared", FileKind::kFolder, kSticky | 0777},
      {"pipe", FileKind::kOther, 0620},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = entryStatus(tmp / c.name);
    ASSERT_OK(st);
    EXPECT_EQ(st->kind, c.kind);
    EXPECT_EQ(st->permissions, c.permissions);
  }
  EXPECT_EQ(fileStatus(tmp / "tool")->size, 5u);

  auto own = entryStatus(tmp / "link");
  ASSERT_OK(own);
  EXPECT_EQ(own->kind, FileKind::kSymbolicLink);
  EXPECT_EQ(own->size, 4u) << "a link's size is that of the path it holds";
  auto followed = fileStatus(tmp / "link");
  ASSERT_OK(followed);
  EXPECT_EQ(followed->kind, FileKind::kRegular);
  EXPECT_EQ(followed->permissions, kSetUserId | 0751);
}

TEST(FileStatus, IdentityIsTheEntryWhateverPathLeadsToIt) {
  TempFolder tmp;
  writeFile(tmp / "a", "same");
  writeFile(tmp / "b", "same");
  ASSERT_EQ(::link((tmp / "a").c_str(), (tmp / "hard").c_str()), 0);
  ASSERT_EQ(::symlink("a", (tmp / "soft").c_str()), 0);
  auto a = fileStatus(tmp / "a");
  ASSERT_OK(a);
  EXPECT_EQ(fileStatus(tmp / "hard")->identity, a->identity);
  EXPECT_EQ(fileStatus(tmp / "soft")->identity, a->identity);
  // Without following, "soft" is the link entry itself, a separate inode from "a".
  EXPECT_NE(entryStatus(tmp / "soft")->identity, a->identity);
  EXPECT_NE(fileStatus(tmp / "b")->identity, a->identity);

  // Opened through the hard link, the open descriptor still reports the identity found for the
  // path "a".
  auto file = File::open(tmp / "hard", {});
  ASSERT_OK(file);
  auto open = file->status();
  ASSERT_OK(open);
  EXPECT_EQ(open->identity, a->identity);
  EXPECT_EQ(open->kind, FileKind::kRegular);
  EXPECT_EQ(open->size, 4u);
}

TEST(FileStatus, PermissionsGivenAreSetWithTheBitsAboveTheAccessOnes) {
  TempFolder tmp;
  writeFile(tmp / "f", "");
  // The values run from no bits to all 07777, so a mask in modeOf or permissionsOf that dropped
  // set-group-ID or sticky would show here.
  for (Permissions p : {Permissions{0}, Permissions{0644}, kSetUserId | 0755, kAllPermissions}) {
    SCOPED_TRACE(p);
    ASSERT_OK(changeMode(tmp / "f", p));
    EXPECT_EQ(entryStatus(tmp / "f")->permissions, p);
  }
}

}  // namespace
}  // namespace zv
