#include "app/self_install.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <functional>

#include "app/app.h"
#include "archive/staging.h"
#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/replace_file.h"
#include "support/fake_program.h"
#include "support/result_matchers.h"
#include "support/temp_folder.h"

namespace zv {
namespace {

using ::testing::Not;
using zv::testing::HasErrorCode;
using zv::testing::HasErrorMessage;
using zv::testing::IsOk;
using zv::testing::modeOf;
using zv::testing::present;

using zv::testing::FakeProgram;
using zv::testing::readFile;
using zv::testing::ScopedPath;
using zv::testing::TempFolder;
using zv::testing::writeFile;

// The executable inside every bundle made here. Argument 0 is built as bundle + "/" + kExe, so its
// start folder is the bundle's Contents/MacOS/.
constexpr char kExe[] = "Contents/MacOS/Zentivarollo";

// A minimal bundle: an executable with mode 0755 and an Info.plist. The tests make no parent
// folders before calling it.
void makeBundle(const std::string& path) {
  writeFile(path + "/" + kExe, "#!/bin/sh\n", 0755);
  writeFile(path + "/Contents/Info.plist", "<plist/>");
}

// isBundleName needs at least one character before ".app", and that character must not be a line
// feed. The match is case-sensitive. For "x\n.app" (size 6), the character checked is at index 6 -
// 4 - 1 = 1, the line feed, so the result is false. For "..app" it is '.', so the result is true.
TEST(BundleName, EndsInDotAppAfterSomethingOtherThanALineFeed) {
  struct Case {
    const char* element;
    bool want;
  } cases[] = {
      {"Zentivarollo.app", true},
      {"Tools.app", true},
      {"a.app", true},
      {"..app", true},
      {"Zentivarollo Copy.app", true},
      {"a\nb.app", true},  // the line feed is not right before the ending
      {".app", false},
      {"", false},
      {"Tools.APP", false},
      {"Tools.app.old", false},
      {"Tools.ap", false},
      {"x\n.app", false},
      {"\n.app", false},
  };
  // Each case is traced by its text, so a failure names the element.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    EXPECT_EQ(isBundleName(c.element), c.want);
  }
}

// startFolderOf keeps everything up to and including the last '/'. outermostBundle then walks the
// elements from the root and returns the first bundle name it meets. For the Tools.app case the
// answer is therefore Tools.app, not the Zentivarollo.app inside it.
TEST(StartFolderWalk, OutermostBundleOnTheWayDown) {
  struct Case {
    const char* executable;
    const char* startFolder;
    std::optional<std::string> bundle;
  } cases[] = {
      {"/Volumes/Disk/Zentivarollo.app/Contents/MacOS/Zentivarollo",
       "/Volumes/Disk/Zentivarollo.app/Contents/MacOS/", "/Volumes/Disk/Zentivarollo.app"},
      {"/private/var/folders/ab/cd/T/AppTranslocation/E1F2/d/Zentivarollo.app/Contents/MacOS/"
       "Zentivarollo",
       "/private/var/folders/ab/cd/T/AppTranslocation/E1F2/d/Zentivarollo.app/Contents/MacOS/",
       "/private/var/folders/ab/cd/T/AppTranslocation/E1F2/d/Zentivarollo.app"},
      {"/Users/player/Applications/Zentivarollo.app/Contents/MacOS/Zentivarollo",
       "/Users/player/Applications/Zentivarollo.app/Contents/MacOS/",
       "/Users/player/Applications/Zentivarollo.app"},
      {"/Users/player/Tools.app/Zentivarollo.app/Contents/MacOS/Zentivarollo",
       "/Users/player/Tools.app/Zentivarollo.app/Contents/MacOS/", "/Users/player/Tools.app"},
      {"/Users/player/Desktop/Zentivarollo Copy.app/Contents/MacOS/Zentivarollo",
       "/Users/player/Desktop/Zentivarollo Copy.app/Contents/MacOS/",
       "/Users/player/Desktop/Zentivarollo Copy.app"},
      {"/Top.app/zentivarollo", "/Top.app/", "/Top.app"},
      {"/usr/local/bin/zentivarollo", "/usr/local/bin/", std::nullopt},
      // The executable's own name is not part of the start folder.
      {"/Zentivarollo.app", "/", std::nullopt},
      {"/a/x.app.old/b/.app/c/X.APP/zentivarollo", "/a/x.app.old/b/.app/c/X.APP/", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.executable);
    std::string folder = startFolderOf(c.executable);
    EXPECT_EQ(folder, c.startFolder);
    // Both functions are checked in turn: a wrong start folder would also spoil the bundle that is
    // looked for.
    EXPECT_EQ(outermostBundle(folder), c.bundle);
  }
}

// With the default applications folder, every start folder either cleans to somewhere below
// /Applications or names no bundle. Each call returns success without copying.
// "/Applications/../usr/bin/" cleans to /usr/bin/, which has no bundle.
TEST(SelfInstall, NothingToDoBelowTheSystemApplicationsFolderOrOutsideAnyBundle) {
  TempFolder tmp;
  AppSettings s;
  s.basePath = tmp / "Zentivarollo";
  App app(s);  // applicationsFolder stays "/Applications"
  for (const char* arg0 :
       {"/Applications/Zentivarollo.app/Contents/MacOS/Zentivarollo",
        "/Applications/Games/Zentivarollo.app/Contents/MacOS/Zentivarollo",
        "/Applications/Zentivarollo", "/Applications//./Tools.app/x", "/usr/local/bin/zentivarollo",
        "/Applications/../usr/bin/zentivarollo"}) {
    SCOPED_TRACE(arg0);
    auto r = app.checkInstallationFolder(std::string(arg0));
    EXPECT_OK(r);
  }
  // The base folder is made before the start folder is judged, even when nothing is installed.
  EXPECT_TRUE(present(s.basePath));
}

// Element 1 must be "Applications" exactly. These are outside it, so a copy is
// tried, and it stops at the missing source before anything is removed.
TEST(SelfInstall, ApplicationsTestIsExactAndElementWise) {
  // These start folders are not below the applications folder. The source bundle does not exist,
  // so the status check of the source fails with ENOENT before the installed launcher is looked
  // at.
  TempFolder tmp;
  AppSettings s;
  s.basePath = tmp / "Zentivarollo";
  App app(s);
  for (const char* arg0 : {"/applications/Zentivarollo.app/Contents/MacOS/Zentivarollo",
                           "/ApplicationsOld/Zentivarollo.app/Contents/MacOS/Zentivarollo"}) {
    SCOPED_TRACE(arg0);
    auto r = app.checkInstallationFolder(std::string(arg0));
    ASSERT_THAT(r, HasErrorCode(ENOENT));
  }
}

// A home in a temporary folder, an applications folder beside it and a
// stand-in "open" first on PATH.
class SelfInstallTest : public ::testing::Test {
 protected:
  SelfInstallTest() {
    // "fast" death tests fork the current process, so the child starts with the fixture's folders,
    // fake "open" and PATH already in place.
    GTEST_FLAG_SET(death_test_style, "fast");
    ::mkdir((tmp_ / "Library").c_str(), 0755);
    ::mkdir((tmp_ / "Library/Application Support").c_str(), 0755);
    ::mkdir(apps_.c_str(), 0755);
  }

  // checkInstallationFolder makes only the base folder itself, so the constructor makes
  // Library/Application Support beforehand; without it the call fails with ENOENT.
  static AppSettings settingsIn(const TempFolder& tmp) {
    AppSettings s;
    s.basePath = tmp / "Library/Application Support/Zentivarollo";
    s.applicationsFolder = tmp / "Applications";
    return s;
  }

  // Runs the self-installation in a child that must end with status 0, and
  // returns what the stand-in "open" was given.
  std::vector<std::string> installAndRestart(const std::string& argument0) {
    EXPECT_EXIT(app_.checkInstallationFolder(argument0), ::testing::ExitedWithCode(0), "");
    auto record = open_.waitForRecord();
    EXPECT_TRUE(record) << "open never ran";
    return record.value_or(std::vector<std::string>{});
  }

  // Compares the executable's content and mode, and the Info.plist written by makeBundle.
  void expectCopyOf(const std::string& source) {
    EXPECT_EQ(readFile(launcher_ + "/" + kExe), readFile(source + "/" + kExe));
    EXPECT_EQ(modeOf(launcher_ + "/" + kExe), 0755u);
    EXPECT_EQ(readFile(launcher_ + "/Contents/Info.plist"), "<plist/>");
  }

  // Members are initialised in declaration order, and this order is needed. tmp_ comes first
  // because every later member uses it. open_ comes before path_ because PATH starts at its bin
  // folder. settings_ comes before app_ and the derived paths.
  TempFolder tmp_;
  FakeProgram open_{tmp_.path(), "open"};
  ScopedPath path_{open_.binFolder() + ":/usr/bin:/bin"};
  AppSettings settings_ = settingsIn(tmp_);
  App app_{settings_};
  std::string apps_ = settings_.applicationsFolder;
  std::string launcher_ = apps_ + "/Zentivarollo.app";

 private:
  // A fixed creation mask of 022 makes folder and file modes such as 0755 come out as written,
  // whatever mask the test runner has.
  ScopedCreationMask mask_{022};
};

using SelfInstallDeathTest = SelfInstallTest;

TEST_F(SelfInstallTest, InstallationFolderIsMadeAsOneFolder) {
  // 0755 with mask 027 gives 0750: the group's write bit is already clear, and the others lose all
  // three bits.
  ScopedCreationMask mask(027);
  ASSERT_TRUE(app_.checkInstallationFolder(std::nullopt));
  EXPECT_EQ(modeOf(settings_.basePath), 0750u);
  // Already there: nothing more happens.
  ASSERT_TRUE(app_.checkInstallationFolder(std::nullopt));

  AppSettings plainFile = settings_;
  plainFile.basePath = tmp_ / "file";
  writeFile(plainFile.basePath, "not a folder");
  // An existing entry counts as the base folder whatever its kind. A plain file at that path is
  // left as it is, and the call succeeds.
  ASSERT_TRUE(App(plainFile).checkInstallationFolder(std::nullopt));
  EXPECT_EQ(readFile(plainFile.basePath), "not a folder");
}

// Both failures happen at the base-folder step, before the lock or any copy. The missing parent
// gives ENOENT from making the folder; a plain file on the way gives ENOTDIR from the existence
// check.
TEST_F(SelfInstallTest, InstallationFolderFailuresStopEverything) {
  makeBundle(tmp_ / "Volumes/Disk/Zentivarollo.app");
  const std::string arg0 = tmp_ / "Volumes/Disk/Zentivarollo.app/" + kExe;
  writeFile(tmp_ / "file", "");
  struct Case {
    const char* what;
    std::string basePath;
    int code;
  } cases[] = {
      {"parent missing", tmp_ / "Home/Library/Application Support/Zentivarollo", ENOENT},
      {"status fails", tmp_ / "file/Zentivarollo", ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AppSettings s = settings_;
    s.basePath = c.basePath;
    auto r = App(s).checkInstallationFolder(arg0);
    ASSERT_THAT(r, HasErrorCode(c.code));
    // Making the folder is not recursive: no missing parent is created.
    EXPECT_FALSE(present(tmp_ / "Home/Library"));
    EXPECT_FALSE(present(launcher_));
  }
}

// Starts below the applications folder, or from outside any bundle, leave everything as it is. In
// particular, a bundle in a subfolder of the applications folder is not copied into itself.
TEST_F(SelfInstallTest, NothingToDoInsideTheApplicationsFolderOrOutsideABundle) {
  makeBundle(launcher_);
  makeBundle(apps_ + "/Games/Zentivarollo.app");
  writeFile(tmp_ / "usr/local/bin/zentivarollo", "", 0755);
  for (const std::string& arg0 : {launcher_ + "/" + kExe, apps_ + "/Games/Zentivarollo.app/" + kExe,
                                  apps_ + "/Zentivarollo", tmp_ / "usr/local/bin/zentivarollo"}) {
    SCOPED_TRACE(arg0);
    auto r = app_.checkInstallationFolder(arg0);
    EXPECT_OK(r);
  }
  EXPECT_TRUE(present(settings_.basePath));
  EXPECT_FALSE(present(apps_ + "/Games/Zentivarollo.app/Zentivarollo.app"));
  EXPECT_EQ(readFile(launcher_ + "/Contents/Info.plist"), "<plist/>");
  EXPECT_FALSE(open_.waitForRecord(std::chrono::milliseconds(200)));
}

// Each case gets its own temporary folder, fake "open" and PATH. Each install replaces the
// launcher and restarts, so the cases cannot share state.
TEST_F(SelfInstallDeathTest, CopiesTheOutermostBundleOverTheOldOneAndRestartsFromIt) {
  struct Case {
    const char* what;
    const char* bundle;      // the found bundle, below the temporary folder
    const char* executable;  // argument 0, below the temporary folder
  } cases[] = {
      {"disk image", "Volumes/Disk/Zentivarollo.app",
       "Volumes/Disk/Zentivarollo.app/Contents/MacOS/Zentivarollo"},
      {"translocated", "private/var/folders/ab/cd/T/AppTranslocation/E1F2/d/Zentivarollo.app",
       "private/var/folders/ab/cd/T/AppTranslocation/E1F2/d/Zentivarollo.app/Contents/MacOS/"
       "Zentivarollo"},
      {"user's own applications folder", "Users/player/Applications/Zentivarollo.app",
       "Users/player/Applications/Zentivarollo.app/Contents/MacOS/Zentivarollo"},
      {"name starting like the applications folder", "ApplicationsOld/Zentivarollo.app",
       "ApplicationsOld/Zentivarollo.app/Contents/MacOS/Zentivarollo"},
      {"renamed bundle", "Users/player/Desktop/Zentivarollo Copy.app",
       "Users/player/Desktop/Zentivarollo Copy.app/Contents/MacOS/Zentivarollo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder tmp;
    FakeProgram open(tmp.path(), "open");
    ScopedPath path(open.binFolder() + ":/usr/bin:/bin");
    AppSettings s = settingsIn(tmp);
    ASSERT_EQ(::mkdir((tmp / "Library").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((tmp / "Library/Application Support").c_str(), 0755), 0);
    makeBundle(tmp / c.bundle);
    writeFile(tmp / c.bundle + "/Contents/Resources/card.png", "png", 0444);
    ASSERT_EQ(::mkfifo((tmp / c.bundle + "/Contents/PkgInfo").c_str(), 0644), 0);
    // A file left by an earlier version must vanish: the whole installed bundle is replaced, not
    // merged into.
    writeFile(s.applicationsFolder + "/Zentivarollo.app/stale", "from an earlier version");
    App app(s);

    EXPECT_EXIT(app.checkInstallationFolder(tmp / c.executable), ::testing::ExitedWithCode(0), "");
    auto record = open.waitForRecord();
    ASSERT_TRUE(record) << "open never ran";
    const std::string installed = s.applicationsFolder + "/Zentivarollo.app";
    EXPECT_EQ(*record, (std::vector<std::string>{"-n", installed}));
    EXPECT_TRUE(present(s.basePath));
    EXPECT_FALSE(present(installed + "/stale"));
    EXPECT_EQ(readFile(installed + "/" + kExe), "#!/bin/sh\n");
    EXPECT_EQ(modeOf(installed + "/" + kExe), 0755u);
    EXPECT_EQ(readFile(installed + "/Contents/Resources/card.png"), "png");
    EXPECT_EQ(modeOf(installed + "/Contents/Resources/card.png"), 0444u);
    EXPECT_FALSE(present(installed + "/Contents/PkgInfo"));
    auto staging = listMatching(s.applicationsFolder + "/" + std::string(kStagingPrefix) + "*");
    // If the listing itself fails, value_or turns it into a mismatch instead of a silent pass; an
    // empty list means no staging folder was left behind.
    EXPECT_EQ(staging.value_or(std::vector<std::string>{"unlisted"}), std::vector<std::string>{});
  }
}

// The outer bundle found by the walk is copied whole, including the nested Zentivarollo.app and
// unrelated files. That copy becomes the installed launcher.
TEST_F(SelfInstallDeathTest, TheWholeOuterBundleIsCopied) {
  const std::string tools = tmp_ / "Users/player/Tools.app";
  makeBundle(tools);  // the copy is restarted only with an executable of its own
  makeBundle(tools + "/Zentivarollo.app");
  writeFile(tools + "/readme", "tools");
  auto record = installAndRestart(tools + "/Zentivarollo.app/" + kExe);
  EXPECT_EQ(record, (std::vector<std::string>{"-n", launcher_}));
  EXPECT_EQ(readFile(launcher_ + "/readme"), "tools");
  EXPECT_EQ(readFile(launcher_ + "/Zentivarollo.app/Contents/Info.plist"), "<plist/>");
}

TEST_F(SelfInstallDeathTest, RelativeArgumentZeroIsTakenFromTheWorkingFolder) {
  const std::string disk = tmp_ / "Volumes/Disk";
  makeBundle(disk + "/Zentivarollo.app");
  // The relative path is resolved against the child's working folder, including its "./" and "../"
  // parts. A failed chdir exits with 9, which fails the expected status 0.
  EXPECT_EXIT(
      {
        if (::chdir(disk.c_str()) != 0) ::_exit(9);
        (void)app_.checkInstallationFolder(
            "Zentivarollo.app/Contents/./MacOS/../MacOS/Zentivarollo");
      },
      ::testing::ExitedWithCode(0), "");
  auto record = open_.waitForRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, (std::vector<std::string>{"-n", launcher_}));
  expectCopyOf(disk + "/Zentivarollo.app");
}

// Anything at the launcher bundle path is removed and replaced by a real folder. A link is removed
// as a link: its target is neither emptied nor written into.
TEST_F(SelfInstallDeathTest, WhateverIsAtTheLauncherBundlePathIsReplaced) {
  struct Case {
    const char* what;
    std::function<void(const std::string& launcher, const std::string& elsewhere,
                       const std::string& started)>
        make;
  } cases[] = {
      {"plain file", [](auto& l, auto&, auto&) { writeFile(l, "x"); }},
      {"link to a folder",
       [](auto& l, auto& e, auto&) {
         writeFile(e + "/keep", "keep");
         ASSERT_EQ(::symlink(e.c_str(), l.c_str()), 0);
       }},
      {"dangling link",
       [](auto& l, auto& e, auto&) { ASSERT_EQ(::symlink(e.c_str(), l.c_str()), 0); }},
      {"link to the started bundle",
       [](auto& l, auto&, auto& s) { ASSERT_EQ(::symlink(s.c_str(), l.c_str()), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder tmp;
    FakeProgram open(tmp.path(), "open");
    ScopedPath path(open.binFolder() + ":/usr/bin:/bin");
    AppSettings s = settingsIn(tmp);
    s.basePath = tmp / "Zentivarollo";
    ASSERT_EQ(::mkdir(s.applicationsFolder.c_str(), 0755), 0);
    const std::string installed = s.applicationsFolder + "/Zentivarollo.app";
    makeBundle(tmp / "Disk/Zentivarollo.app");
    // elsewhere exists only in the "link to a folder" case; in the "dangling link" case nothing is
    // ever made at it.
    c.make(installed, tmp / "elsewhere", tmp / "Disk/Zentivarollo.app");
    App app(s);
    EXPECT_EXIT(app.checkInstallationFolder(tmp / "Disk/Zentivarollo.app/" + kExe),
                ::testing::ExitedWithCode(0), "");
    ASSERT_TRUE(open.waitForRecord());
    struct stat st;
    // lstat does not follow links, so S_ISDIR proves the path now holds a real folder, not a link
    // to one.
    ASSERT_EQ(::lstat(installed.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(readFile(installed + "/Contents/Info.plist"), "<plist/>");
    // In the "link to the started bundle" case, the source must survive the removal of the link
    // that pointed at it.
    EXPECT_EQ(readFile(tmp / "Disk/Zentivarollo.app/Contents/Info.plist"), "<plist/>");
    if (present(tmp / "elsewhere")) {
      EXPECT_EQ(readFile(tmp / "elsewhere/keep"), "keep") << "the link's target was touched";
      EXPECT_FALSE(present(tmp / "elsewhere/Contents"));
    }
  }
}

// Started from the installed bundle, or from a bundle inside it, by another
// path: removing the installed bundle would remove the source, so nothing is
// removed or copied and the start-up hears of a failed installation.
TEST_F(SelfInstallTest, TheInstalledBundleReachedByAnotherPathIsLeftAlone) {
  // Every argument 0 reaches the installed bundle, or the Inner.app inside it, through a link.
  // Textually, none of them lies below the applications folder. liesWithin resolves them, so each
  // is refused before anything is removed.
  makeBundle(launcher_);
  const std::string inner = launcher_ + "/Contents/Helpers/Inner.app";
  makeBundle(inner);
  ASSERT_EQ(::symlink(apps_.c_str(), (tmp_ / "AppsLink").c_str()), 0);
  ASSERT_EQ(::mkdir((tmp_ / "Desktop").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(launcher_.c_str(), (tmp_ / "Desktop/Zentivarollo.app").c_str()), 0);
  ASSERT_EQ(::symlink(inner.c_str(), (tmp_ / "Desktop/Inner.app").c_str()), 0);
  ASSERT_EQ(::symlink((launcher_ + "/Contents").c_str(), (tmp_ / "Desktop/Parts").c_str()), 0);
  for (const std::string& arg0 : {
           tmp_ / "AppsLink/Zentivarollo.app/" + kExe,
           tmp_ / "Desktop/Zentivarollo.app/" + kExe,
           tmp_ / "Desktop/Inner.app/" + kExe,
           tmp_ / "Desktop/Parts/Helpers/Inner.app/" + kExe,
           tmp_ / "Desktop/../AppsLink/Zentivarollo.app/Contents/Helpers/Inner.app/" + kExe,
       }) {
    SCOPED_TRACE(arg0);
    auto r = app_.checkInstallationFolder(arg0);
    ASSERT_THAT(r, HasErrorMessage("started bundle lies inside the installed launcher"));
    EXPECT_EQ(readFile(launcher_ + "/Contents/Info.plist"), "<plist/>");
    EXPECT_EQ(readFile(inner + "/" + kExe), "#!/bin/sh\n");
    EXPECT_EQ(modeOf(launcher_ + "/" + kExe), 0755u);
  }
  // No restart was attempted for any of the paths.
  EXPECT_FALSE(open_.waitForRecord(std::chrono::milliseconds(200)));
}

// The copy would land inside the started bundle, which removing the old
// launcher would cut into.
TEST_F(SelfInstallTest, ApplicationsFolderInsideTheStartedBundleIsRefused) {
  // The outermost bundle is Tools.app, and the applications folder lies inside it. Replacing the
  // launcher there would write into the source being copied, so the call is refused.
  const std::string tools = tmp_ / "Disk/Tools.app";
  makeBundle(tools + "/Zentivarollo.app");
  AppSettings s = settings_;
  s.applicationsFolder = tools + "/Apps";
  writeFile(s.applicationsFolder + "/Zentivarollo.app/keep", "keep");
  auto r = App(s).checkInstallationFolder(tools + "/Zentivarollo.app/" + kExe);
  ASSERT_THAT(r, HasErrorMessage("installed launcher would lie inside the started bundle"));
  EXPECT_EQ(readFile(s.applicationsFolder + "/Zentivarollo.app/keep"), "keep");
  EXPECT_FALSE(open_.waitForRecord(std::chrono::milliseconds(200)));
}

// A launcher started from a disk image while another one updates must not
// replace the bundle that update is replacing: it does nothing and says why.
// Once the lock is free, the same start installs.
TEST_F(SelfInstallDeathTest, NothingIsReplacedWhileAnotherLauncherUpdates) {
  // The base folder is made so that the lock file can be created in it. The lock path here must
  // match the one checkInstallationFolder tries.
  makeBundle(launcher_);
  writeFile(launcher_ + "/Contents/Info.plist", "being updated");
  makeBundle(tmp_ / "Disk/Zentivarollo.app");
  const std::string arg0 = tmp_ / "Disk/Zentivarollo.app/" + kExe;
  ::mkdir(settings_.basePath.c_str(), 0755);
  {
    auto held = FileLock::acquire(settings_.basePath + "/update.lock");
    ASSERT_OK(held);
    // Without "open" a restart returns instead of ending the test.
    ::mkdir((tmp_ / "no-open").c_str(), 0755);
    ScopedPath noOpen(tmp_ / "no-open");
    // tryAcquire finds the lock held by this process's other handle, so the start is refused after
    // the source checks. The installed launcher keeps its content.
    auto r = app_.checkInstallationFolder(arg0);
    EXPECT_THAT(r, HasErrorMessage("another launcher is updating"));
    EXPECT_EQ(readFile(launcher_ + "/Contents/Info.plist"), "being updated");
    EXPECT_FALSE(open_.waitForRecord(std::chrono::milliseconds(200)));
  }
  // Leaving the scope released the lock, so the same argument 0 now installs and restarts.
  EXPECT_EQ(installAndRestart(arg0), (std::vector<std::string>{"-n", launcher_}));
  expectCopyOf(tmp_ / "Disk/Zentivarollo.app");
}

// A launcher update that died between moving the installed launcher aside
// and moving the new one in left nothing at the launcher bundle path. Any
// start puts it back before it looks at where it was started from; not while
// another launcher, which may be in the middle of that swap, holds the lock.
TEST_F(SelfInstallTest, ALauncherSetAsideByAnUpdateThatDiedIsPutBackAtStart) {
  makeBundle(launcher_);
  writeFile(launcher_ + "/Contents/Info.plist", "the installed launcher");
  ::mkdir(settings_.basePath.c_str(), 0755);
  // This reproduces what a launcher update leaves if it dies mid-swap: the installed launcher is
  // set aside and nothing is at its path.
  ASSERT_OK(setAsideForReplacement(apps_, launcher_));
  ASSERT_FALSE(present(launcher_));
  {
    auto held = FileLock::acquire(settings_.basePath + "/update.lock");
    ASSERT_OK(held);
    // While the lock is held, nothing is put back. The start folder also lies below the
    // applications folder, so the call returns success.
    EXPECT_OK(app_.checkInstallationFolder(launcher_ + "/" + kExe));
    EXPECT_FALSE(present(launcher_));
  }
  // Without the lock, both starts put the set-aside launcher back, whether or not the start folder
  // needs a copy. After the first iteration it is already in place.
  for (const std::string& arg0 : {launcher_ + "/" + kExe, tmp_ / "usr/local/bin/zentivarollo"}) {
    SCOPED_TRACE(arg0);
    EXPECT_OK(app_.checkInstallationFolder(arg0));
    EXPECT_EQ(readFile(launcher_ + "/Contents/Info.plist"), "the installed launcher");
    EXPECT_EQ(readFile(launcher_ + "/" + kExe), "#!/bin/sh\n");
  }
}

// A missing source and a plain file named like a bundle both fail at the source check, which runs
// before the installed launcher is touched.
TEST_F(SelfInstallTest, SourceThatIsNoBundleFolderCostsNothing) {
  makeBundle(launcher_);
  writeFile(tmp_ / "Disk/File.app", "a plain file");
  for (const std::string& arg0 : {tmp_ / "Disk/Gone.app/" + kExe, tmp_ / "Disk/File.app/" + kExe}) {
    SCOPED_TRACE(arg0);
    auto r = app_.checkInstallationFolder(arg0);
    EXPECT_THAT(r, Not(IsOk()));
    EXPECT_EQ(readFile(launcher_ + "/Contents/Info.plist"), "<plist/>");
  }
}

TEST_F(SelfInstallTest, RemovalFailureIsReturned) {
  AppSettings s = settings_;
  s.applicationsFolder = tmp_ / "apps-file";
  writeFile(s.applicationsFolder, "not a folder");
  makeBundle(tmp_ / "Disk/Zentivarollo.app");
  // The applications folder is a plain file, so an operation below it fails with ENOTDIR. The
  // error is returned and no restart happens.
  auto r = App(s).checkInstallationFolder(tmp_ / "Disk/Zentivarollo.app/" + kExe);
  ASSERT_THAT(r, HasErrorCode(ENOTDIR));
  EXPECT_FALSE(open_.waitForRecord(std::chrono::milliseconds(200)));
}

// The copy's paths are longer than the source's; a deep enough bundle gives
// a copy path the system cannot take, which stops root too. The copy fails
// part way, after files were written: the installed launcher must stay whole
// and nothing of the copy may be left in the applications folder.
TEST_F(SelfInstallTest, ACopyThatFailsLeavesTheInstalledLauncherWhole) {
  makeBundle(launcher_);
  writeFile(launcher_ + "/Contents/Info.plist", "the installed launcher");
  const std::string bundle = tmp_ / "D/Zentivarollo.app";
  makeBundle(bundle);
  writeFile(bundle + "/Contents/Resources/early", "copied before the failure");
  // Segments of 51 characters are added while the result stays under PATH_MAX - 200. deep
  // therefore ends between PATH_MAX - 251 and PATH_MAX - 201 characters. The file name that
  // follows is then 194 to 244 characters long, and the full source path is PATH_MAX - 6.
  std::string deep = bundle + "/Contents/Resources";
  while (deep.size() + 51 < PATH_MAX - 200) deep += "/" + std::string(50, 'r');
  // The source path just fits; the copy's is longer by "Applications" less "D".
  writeFile(deep + "/" + std::string(PATH_MAX - 6 - deep.size() - 1, 'f'), "x");
  ScopedPath noOpen(tmp_ / "nothing-here");  // were the copy to succeed, no restart
  auto r = app_.checkInstallationFolder(bundle + "/" + kExe);
  // Under the applications folder, the copy's path is longer by at least 11 characters plus the
  // staging folder's name. That passes PATH_MAX, so the copy fails with ENAMETOOLONG.
  ASSERT_THAT(r, HasErrorCode(ENAMETOOLONG));
  EXPECT_EQ(readFile(launcher_ + "/Contents/Info.plist"), "the installed launcher");
  EXPECT_EQ(readFile(launcher_ + "/" + kExe), readFile(bundle + "/" + kExe));
  // The copy happens in a staging folder and is swapped in only on success. The file copied before
  // the failure must not reach the installed launcher.
  EXPECT_FALSE(present(launcher_ + "/Contents/Resources/early"));
  auto staging = listMatching(apps_ + "/" + std::string(kStagingPrefix) + "*");
  ASSERT_TRUE(staging);
  EXPECT_TRUE(staging->empty()) << "a copy was left: " << staging->front();
  EXPECT_FALSE(open_.waitForRecord(std::chrono::milliseconds(200)));
}

TEST_F(SelfInstallTest, UnwritableApplicationsFolderIsAnError) {
  // Root ignores permission bits, so the 0555 folder would not stop it.
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  makeBundle(tmp_ / "Disk/Zentivarollo.app");
  ASSERT_EQ(::chmod(apps_.c_str(), 0555), 0);
  auto r = app_.checkInstallationFolder(tmp_ / "Disk/Zentivarollo.app/" + kExe);
  ASSERT_THAT(r, HasErrorCode(EACCES));
}

// With no "open" on PATH, the restart fails with ENOENT. The copy already swapped in stays
// installed.
TEST_F(SelfInstallTest, RestartFailureKeepsTheCopy) {
  makeBundle(tmp_ / "Disk/Zentivarollo.app");
  ScopedPath noOpen(tmp_ / "nothing-here");
  auto r = app_.checkInstallationFolder(tmp_ / "Disk/Zentivarollo.app/" + kExe);
  ASSERT_THAT(r, HasErrorCode(ENOENT));
  expectCopyOf(tmp_ / "Disk/Zentivarollo.app");
}

TEST_F(SelfInstallTest, RelativeArgumentZeroWithoutAWorkingFolderIsAnError) {
  ASSERT_EQ(::mkdir((tmp_ / "gone").c_str(), 0755), 0);
  // The descriptor lets the test go back to a working folder after the current one is removed.
  int cwd = ::open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::chdir((tmp_ / "gone").c_str()), 0);
  ASSERT_EQ(::rmdir((tmp_ / "gone").c_str()), 0);
  auto r = app_.checkInstallationFolder("Zentivarollo.app/" + std::string(kExe));
  // The working folder is restored before any assertion, so a failing check cannot leave the test
  // process in a removed folder.
  ASSERT_EQ(::fchdir(cwd), 0);
  ::close(cwd);
  ASSERT_THAT(r, HasErrorCode(ENOENT));
  // The base folder is made before argument 0 is resolved, so it exists even though that step
  // failed.
  EXPECT_TRUE(present(settings_.basePath));
}

}  // namespace
}  // namespace zv
