#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include "app/app.h"
#include "archive/staging.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/replace_file.h"
#include "status/version.h"
#include "support/limited_child.h"
#include "support/result_matchers.h"
#include "support/temp_folder.h"
#include "support/test_settings.h"

namespace zv {
namespace {

using zv::testing::HasErrorCode;
using zv::testing::HasErrorMessage;
using zv::testing::present;

using zv::testing::readFile;
using zv::testing::TempFolder;
using zv::testing::writeFile;

class LocalStateTest : public ::testing::Test {
 protected:
  LocalStateTest() { ::mkdir(base_.c_str(), 0755); }

  App appAt(const std::string& base) {
    return App(testing::settingsFor(base, tmp_ / "Applications"));
  }

  TempFolder tmp_;
  std::string base_ = tmp_ / "Zentivarollo";
  App app_ = appAt(base_);
};

TEST_F(LocalStateTest, VersionFileIsReadAndWrittenByteForByte) {
  struct Case {
    const char* name;
    std::optional<std::string> content;
    std::string want;
  } cases[] = {
      {"no file", std::nullopt, ""},
      {"empty file", "", ""},
      {"line end kept", "1.2.3\n", "1.2.3\n"},
      {"white space kept", " 1.2.3 ", " 1.2.3 "},
      {"not even a version", "garbage", "garbage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink((base_ + "/version.txt").c_str());
    if (c.content) writeFile(base_ + "/version.txt", *c.content);
    auto r = app_.getLocalVersion();
    ASSERT_OK(r);
    EXPECT_EQ(*r, c.want);
  }
}

TEST_F(LocalStateTest, SetLocalVersionWritesExactlyTheTextWithMode0644LessMask) {
  ScopedCreationMask mask(027);
  auto r = app_.setLocalVersion("2.0.0");
  ASSERT_OK(r);
  EXPECT_EQ(readFile(base_ + "/version.txt"), "2.0.0");
  struct stat st;
  ASSERT_EQ(::stat((base_ + "/version.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(app_.getLocalVersion().value(), "2.0.0");

  // A shorter version replaces a longer one completely.
  ASSERT_TRUE(app_.setLocalVersion("1.0"));
  EXPECT_EQ(readFile(base_ + "/version.txt"), "1.0");
}

// The record is replaced by rename: an existing one keeps its permission
// bits, a link in its place is replaced rather than written through, and
// nothing of the writing is left beside it.
TEST_F(LocalStateTest, SetLocalVersionReplacesTheRecordWhole) {
  const std::string record = base_ + "/version.txt";
  writeFile(record, "1.0.0-a-much-longer-version", 0600);
  ASSERT_OK(app_.setLocalVersion("2.0.0"));
  EXPECT_EQ(readFile(record), "2.0.0");
  EXPECT_EQ(testing::modeOf(record), 0600u);

  ASSERT_EQ(::unlink(record.c_str()), 0);
  writeFile(tmp_ / "elsewhere", "kept");
  ASSERT_EQ(::symlink((tmp_ / "elsewhere").c_str(), record.c_str()), 0);
  ASSERT_OK(app_.setLocalVersion("3.0.0"));
  EXPECT_EQ(readFile(record), "3.0.0");
  EXPECT_EQ(testing::modeOf(record) & 0777, 0644u & ~fileCreationMask());
  EXPECT_EQ(readFile(tmp_ / "elsewhere"), "kept");

  auto entries = listMatching(base_ + "/*");
  ASSERT_OK(entries);
  EXPECT_EQ(*entries, std::vector<std::string>{record});
}

// On a full disk the new record cannot be written; the old one stays whole.
// Each case runs in a child with a mount namespace of its own, where a small
// file system is mounted over the installation folder: Linux only.
#ifdef __linux__
TEST_F(LocalStateTest, AFullDiskLeavesTheOldRecordWhole) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  const std::string record = base_ + "/version.txt";
  // Longer than the one page the old record frees when it is emptied.
  const std::string longer = "2.0.0-" + std::string(3 * 4096, 'a');
  auto outcome = testing::runInLimitedChild([&]() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0) return "unshare: " + std::string(strerror(errno));
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", base_.c_str(), "tmpfs", 0, "size=64k") != 0) {
      return "mount: " + std::string(strerror(errno));
    }
    if (!writeWholeFile(record, "1.0.0", 0644)) return "cannot write the old record";
    // Fill what is left.
    auto filler = File::open(base_ + "/filler", {.access = FileAccess::kWrite, .create = true});
    if (!filler) return filler.error().message;
    while (filler->writeAll(std::string(4096, 'x'))) {
    }
    auto r = app_.setLocalVersion(longer);
    if (r) return "the record was written on a full disk";
    if (r.error().code != ENOSPC) return r.error().message;
    auto now = readWholeFile(record);
    if (!now || *now != "1.0.0")
      return "the record holds " + std::to_string(now ? now->size() : 0) + " bytes";
    auto entries = listMatching(base_ + "/*");
    if (!entries || entries->size() != 2) return "something was left beside the record";
    return "";
  });
  EXPECT_TRUE(outcome.exitedNormally && outcome.report.empty()) << outcome.describe();
}
#endif

// A record that cannot be read back is no record, so that the game is
// installed again instead of every later start failing on it. Each case runs
// in a child whose address space may grow by a quarter of a gigabyte, and
// which is ended should it wait for a writer.
TEST_F(LocalStateTest, VersionFileIsReadOnlyAsAShortRegularFileAndIsNoRecordOtherwise) {
  const std::string path = base_ + "/version.txt";
  const std::string limit = "1.0.0+" + std::string(kMaxVersionBytes - 6, '7');
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string want;  // the text read; empty for no record
  } cases[] = {
      {"folder", [&] { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0); }, ""},
      {"named pipe", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }, ""},
      {"link to a pipe",
       [&] {
         ASSERT_EQ(::mkfifo((tmp_ / "pipe").c_str(), 0644), 0);
         ASSERT_EQ(::symlink((tmp_ / "pipe").c_str(), path.c_str()), 0);
       },
       ""},
      {"link to an endless device", [&] { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); },
       ""},
      {"dangling link", [&] { ASSERT_EQ(::symlink("nowhere", path.c_str()), 0); }, ""},
      {"sparse file of a gibibyte",
       [&] {
         writeFile(path, "");
         ASSERT_EQ(::truncate(path.c_str(), off_t{1} << 30), 0);
       },
       ""},
      {"one byte over the bound", [&] { writeFile(path, limit + "7"); }, ""},
      {"a valid version over the bound",
       [&] { writeFile(path, "2.4.1+" + std::string(70000, 'a')); }, ""},
      {"exactly the bound", [&] { writeFile(path, limit); }, limit},
      {"link to a regular file",
       [&] {
         writeFile(tmp_ / "real", "1.2.3");
         ASSERT_EQ(::symlink((tmp_ / "real").c_str(), path.c_str()), 0);
       },
       "1.2.3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)removeAll(path);
    (void)removeAll(tmp_ / "pipe");
    c.make();
    auto outcome = testing::runInLimitedChild(
        [&]() -> std::string {
          auto r = app_.getLocalVersion();
          if (!r) return "error " + r.error().message;
          return *r == c.want ? "" : "read " + std::to_string(r->size()) + " bytes";
        },
        {.hangGuardSeconds = 20});
    EXPECT_TRUE(outcome.exitedNormally && outcome.report.empty()) << outcome.describe();
  }
}

// A file the user may not read is no record either.
TEST_F(LocalStateTest, AnUnreadableVersionFileIsNoRecord) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  writeFile(base_ + "/version.txt", "2.0.0", 0);
  auto r = app_.getLocalVersion();
  ASSERT_OK(r);
  EXPECT_EQ(*r, "");
}

TEST_F(LocalStateTest, GameIsTheFirstAppEntryInByteOrderOfAnyKind) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    const char* want;
  } cases[] = {
      {"case matters", {"game.app/", "Game.app/"}, "Game.app"},
      {"plain file counts", {"notes.app", "version.txt"}, "notes.app"},
      {"hidden entry first", {"alpha.app/", "Zeta.app/", ".old.app/"}, ".old.app"},
      {"capitals before small letters", {"alpha.app/", "Zeta.app/"}, "Zeta.app"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder tmp;
    for (const auto& e : c.entries) {
      if (e.back() == '/') {
        writeFile(tmp / e + "Contents/Info.plist", "");
      } else {
        writeFile(tmp / e, "");
      }
    }
    App app = appAt(tmp.path());
    auto r = app.CheckIfGameExists();
    ASSERT_OK(r);
    EXPECT_EQ(*r, tmp / c.want);
  }
}

TEST_F(LocalStateTest, NoGameIsGameNotInstalled) {
  writeFile(base_ + "/version.txt", "1.0.0");
  writeFile(base_ + "/sub/inner.app/x", "");
  writeFile(base_ + "/game.app.zip", "");
  // What an interrupted update was unpacking or deleting.
  writeFile(base_ + "/.zentivarollo-staging-a1B2c3/Game.app/Contents/MacOS/run", "");
  auto r = app_.CheckIfGameExists();
  ASSERT_THAT(r, HasErrorMessage("game not installed"));
}

TEST_F(LocalStateTest, MissingInstallationFolder) {
  App app = appAt(tmp_ / "missing");
  auto game = app.CheckIfGameExists();
  ASSERT_THAT(game, HasErrorMessage("game not installed"));
  EXPECT_TRUE(app.cleanup());
  EXPECT_EQ(app.getLocalVersion().value(), "");
  auto set = app.setLocalVersion("1.0.0");
  ASSERT_THAT(set, HasErrorCode(ENOENT));
  EXPECT_FALSE(present(tmp_ / "missing"));
}

TEST_F(LocalStateTest, CleanupRemovesEveryLeftoverArchiveWholeAndNothingElse) {
  writeFile(base_ + "/game.zip", "partial");
  writeFile(base_ + "/.zip", "");
  ASSERT_EQ(::mkdir((base_ + "/empty.zip").c_str(), 0755), 0);
  // Folders an archive unpacked under such names, with whatever modes it recorded.
  writeFile(base_ + "/x.zip/readme", "");
  writeFile(base_ + "/x.zip/a/b/c/deep", "");
  writeFile(base_ + "/locked.zip/read-only/file", "");
  writeFile(base_ + "/locked.zip/closed/inner/file", "");
  writeFile(base_ + "/locked.zip/write-only/file", "");
  ASSERT_EQ(::chmod((base_ + "/locked.zip/read-only").c_str(), 0555), 0);
  ASSERT_EQ(::chmod((base_ + "/locked.zip/closed/inner").c_str(), 0), 0);
  ASSERT_EQ(::chmod((base_ + "/locked.zip/closed").c_str(), 0), 0);
  ASSERT_EQ(::chmod((base_ + "/locked.zip/write-only").c_str(), 0300), 0);
  ASSERT_EQ(::chmod((base_ + "/locked.zip").c_str(), 0500), 0);
  // Links go, never what they point to.
  writeFile(tmp_ / "outside/folder/keep", "keep");
  writeFile(tmp_ / "outside/file", "keep");
  ASSERT_EQ(::symlink((tmp_ / "outside/folder").c_str(), (base_ + "/folder-link.zip").c_str()), 0);
  ASSERT_EQ(::symlink((tmp_ / "outside/file").c_str(), (base_ + "/file-link.zip").c_str()), 0);
  ASSERT_EQ(::symlink("elsewhere/keep.zip", (base_ + "/relative-link.zip").c_str()), 0);
  ASSERT_EQ(::symlink("missing", (base_ + "/dangling.zip").c_str()), 0);
  ASSERT_EQ(::mkfifo((base_ + "/pipe.zip").c_str(), 0644), 0);
  writeFile(base_ + "/elsewhere/keep.zip", "keep");
  writeFile(base_ + "/Game.app/Contents/x.zip", "inside the game");
  writeFile(base_ + "/version.txt", "1.0.0");
  writeFile(base_ + "/game.zip.part", "");
  // Names of URLs with a query or a fragment.
  writeFile(base_ + "/game.zip?token=abc", "partial");
  writeFile(base_ + "/game.zip#part", "partial");
  writeFile(base_ + "/x.zip?a#b.zip.not", "partial");
  writeFile(base_ + "/token?x.zipx", "");
  writeFile(base_ + "/notes#zip", "");
  // Staging folders of interrupted updates, here and in the applications folder.
  writeFile(base_ + "/.zentivarollo-staging-a1B2c3/Game.app/Contents/MacOS/run", "");
  writeFile(tmp_ / "Applications/.zentivarollo-staging-d4E5f6/Zentivarollo.app/x", "");
  writeFile(tmp_ / "Applications/Zentivarollo.app/Contents/MacOS/run", "");
  ASSERT_TRUE(testing::giveToUnprivilegedUser(tmp_.path()));

  // Without root's rights, which would pass over the permission bits.
  auto outcome = testing::runInLimitedChild(
      [&]() -> std::string {
        auto r = app_.cleanup();
        return r ? "" : r.error().message;
      },
      {.unprivileged = true});
  ASSERT_TRUE(outcome.exitedNormally && outcome.report.empty()) << outcome.describe();
  for (const char* gone :
       {"game.zip", ".zip", "empty.zip", "x.zip", "locked.zip", "folder-link.zip", "file-link.zip",
        "relative-link.zip", "dangling.zip", "pipe.zip", "game.zip?token=abc", "game.zip#part",
        "x.zip?a#b.zip.not", ".zentivarollo-staging-a1B2c3",
        "../Applications/.zentivarollo-staging-d4E5f6"}) {
    EXPECT_FALSE(present(base_ + "/" + gone)) << gone;
  }
  for (const char* kept :
       {"elsewhere/keep.zip", "Game.app/Contents/x.zip", "version.txt", "game.zip.part",
        "token?x.zipx", "notes#zip", "../Applications/Zentivarollo.app/Contents/MacOS/run"}) {
    EXPECT_TRUE(present(base_ + "/" + kept)) << kept;
  }
  EXPECT_EQ(readFile(tmp_ / "outside/folder/keep"), "keep");
  EXPECT_EQ(readFile(tmp_ / "outside/file"), "keep");
}

// A launcher update that died between its two renames left the installed
// launcher set aside, beside the unpacked new one. The clean-up puts the old
// one back before it deletes the staging folders; the unpacked one goes.
TEST_F(LocalStateTest, CleanupPutsBackALauncherSetAsideByAnUpdateThatDied) {
  const std::string apps = tmp_ / "Applications";
  writeFile(apps + "/Zentivarollo.app/Contents/MacOS/run", "installed");
  writeFile(apps + "/.zentivarollo-staging-d4E5f6/Zentivarollo.app/Contents/MacOS/run", "new");
  ASSERT_OK(setAsideForReplacement(apps, apps + "/Zentivarollo.app"));
  // An old game set aside by a game update stays gone: the game is removed
  // before its download, by rule.
  writeFile(base_ + "/.zentivarollo-staging-a1B2c3/Old.app/Contents/MacOS/run", "old game");

  ASSERT_OK(app_.cleanup());
  EXPECT_EQ(readFile(apps + "/Zentivarollo.app/Contents/MacOS/run"), "installed");
  auto left = listMatching(apps + "/*");
  ASSERT_OK(left);
  EXPECT_EQ(*left, std::vector<std::string>{apps + "/Zentivarollo.app"});
  auto inBase = listMatching(base_ + "/*");
  ASSERT_OK(inBase);
  EXPECT_TRUE(inBase->empty());
}

TEST_F(LocalStateTest, CleanupStopsAtTheFirstEntryItCannotRemove) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a folder of another user";
  writeFile(base_ + "/a.zip", "");
  writeFile(base_ + "/b.zip/foreign/inside", "");
  writeFile(base_ + "/c.zip", "");
  ASSERT_TRUE(testing::giveToUnprivilegedUser(tmp_.path()));
  // A folder of another user, which no archive can make: its mode cannot be
  // changed and its entries cannot go.
  ASSERT_EQ(::lchown((base_ + "/b.zip/foreign").c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod((base_ + "/b.zip/foreign").c_str(), 0555), 0);

  auto outcome = testing::runInLimitedChild(
      [&]() -> std::string {
        auto r = app_.cleanup();
        if (r) return "cleanup succeeded";
        if (r.error().code != EACCES) return r.error().message;
        return "";
      },
      {.unprivileged = true});
  ASSERT_TRUE(outcome.exitedNormally && outcome.report.empty()) << outcome.describe();
  EXPECT_FALSE(present(base_ + "/a.zip"));
  EXPECT_TRUE(present(base_ + "/b.zip/foreign/inside"));
  EXPECT_TRUE(present(base_ + "/c.zip"));
}

}  // namespace
}  // namespace zv
