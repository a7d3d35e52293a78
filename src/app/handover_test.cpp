/*
 * Tests App::StartGame and App::restartLauncher, which end the process once "open" has started, so
 * their success paths run as death tests whose child must exit with status 0. A FakeProgram named
 * "open" is put first on PATH through ScopedPath; it records the arguments it was called with,
 * which waitForRecord reads back. A short wait that finds no record shows that "open" never ran.
 * settingsIn places the installation and applications folders inside a temporary folder. Calls
 * that fail return instead of exiting, so those are checked in this process by message and error
 * code.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "app/app.h"
#include "support/fake_program.h"
#include "support/result_matchers.h"
#include "support/temp_folder.h"

namespace zv {
namespace {

using zv::testing::FakeProgram;
using zv::testing::HasErrorCode;
using zv::testing::HasErrorMessage;
using zv::testing::ScopedPath;
using zv::testing::TempFolder;
using zv::testing::writeFile;

using Args = std::vector<std::string>;

// Creates both folders empty; mkdir results are not checked, so a folder that already exists is
// reused.
AppSettings settingsIn(const TempFolder& tmp) {
  AppSettings s;
  s.basePath = tmp / "Zentivarollo";
  s.applicationsFolder = tmp / "Applications";
  ::mkdir(s.basePath.c_str(), 0755);
  ::mkdir(s.applicationsFolder.c_str(), 0755);
  return s;
}

// The installation folder and the applications folder in a temporary folder,
// and a stand-in "open" first on PATH.
class HandoverTest : public ::testing::Test {
 protected:
  // The fast style forks the child from this process, so the folders, PATH and app_ set up by the
  // fixture are the ones the child uses.
  HandoverTest() { GTEST_FLAG_SET(death_test_style, "fast"); }

  TempFolder tmp_;
  // Members are built in declaration order: open_ needs tmp_ built first, and path_ needs open_'s
  // bin folder.
  FakeProgram open_{tmp_.path(), "open"};
  ScopedPath path_{open_.binFolder() + ":/usr/bin:/bin"};
  AppSettings settings_ = settingsIn(tmp_);
  App app_{settings_};
  // The bundle restartLauncher checks and opens, as the expected "open" arguments below show.
  std::string launcher_ = tmp_ / "Applications/Zentivarollo.app";
};

using HandoverDeathTest = HandoverTest;

TEST_F(HandoverDeathTest, StartGameOpensTheFirstBundleAndExits) {
  // Both names match "*.app"; "My Game.app" is chosen because 'M' (0x4D) sorts before 'm' (0x6D)
  // in byte order.
  writeFile(settings_.basePath + "/My Game.app/Contents/Info.plist", "");
  writeFile(settings_.basePath + "/my game.app/Contents/Info.plist", "");
  EXPECT_EXIT(app_.StartGame(), ::testing::ExitedWithCode(0), "");
  auto record = open_.waitForRecord();
  ASSERT_TRUE(record) << "open never ran";
  EXPECT_EQ(*record, (Args{"-a", settings_.basePath + "/My Game.app"}));
}

// What the process has written but not yet flushed is not lost with it.
TEST_F(HandoverDeathTest, BothHandOversFlushTheOutputBeforeTheProcessEnds) {
  writeFile(settings_.basePath + "/Game.app/Contents/Info.plist", "");
  writeFile(launcher_ + "/Contents/MacOS/zentivarollo", "", 0755);
  struct Case {
    const char* what;
    Result<> (App::*handOver)();
  } cases[] = {{"StartGame", &App::StartGame}, {"restartLauncher", &App::restartLauncher}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          static char buffer[BUFSIZ];
          std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
          std::fputs("written before the hand-over\n", stderr);
          (void)(app_.*c.handOver)();
        },
        ::testing::ExitedWithCode(0), "written before the hand-over");
  }
}

TEST_F(HandoverTest, StartGameWithoutAGameStartsNothing) {
  for (bool baseMissing : {false, true}) {
    SCOPED_TRACE(baseMissing ? "installation folder missing" : "no bundle");
    // rmdir succeeds only on an empty folder, which holds here because the first pass created no
    // bundle.
    if (baseMissing) {
      ASSERT_EQ(::rmdir(settings_.basePath.c_str()), 0);
    }
    auto r = app_.StartGame();
    ASSERT_THAT(r, HasErrorMessage("game not found"));
    // No system error lies behind "game not found", so the code stays 0 in both cases.
    EXPECT_EQ(r.error().code, 0);
  }
  EXPECT_FALSE(open_.waitForRecord(std::chrono::milliseconds(200)));
}

TEST_F(HandoverTest, StartFailureIsReturnedAndTheLauncherKeepsRunning) {
  writeFile(settings_.basePath + "/Game.app/x", "");
  writeFile(launcher_ + "/Contents/MacOS/zentivarollo", "", 0755);
  // With no "open" reachable on PATH, starting it fails with ENOENT; because both calls run in
  // this process, reaching the second call shows the first returned instead of exiting.
  ScopedPath noOpen(tmp_ / "nothing-here");
  auto game = app_.StartGame();
  ASSERT_THAT(game, HasErrorCode(ENOENT));
  auto launcher = app_.restartLauncher();
  ASSERT_THAT(launcher, HasErrorCode(ENOENT));
}

TEST_F(HandoverDeathTest, RestartLauncherOpensABundleWithAnExecutable) {
  struct Case {
    const char* what;
    void (*make)(const std::string&);
  } cases[] = {
      {"bundle folder",
       [](const std::string& p) { writeFile(p + "/Contents/MacOS/zentivarollo", "", 0755); }},
      {"any executable name",
       [](const std::string& p) { writeFile(p + "/Contents/MacOS/Other Name", "", 0500); }},
      {"link to a bundle",
       [](const std::string& p) {
         // The bundle path is a link to a real bundle, and the expected arguments still name the
         // link.
         writeFile(p + ".real/Contents/MacOS/zentivarollo", "", 0755);
         ASSERT_EQ(::symlink((p + ".real").c_str(), p.c_str()), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own folder, FakeProgram and PATH, so a record from one case cannot satisfy
    // the next.
    TempFolder tmp;
    FakeProgram open(tmp.path(), "open");
    ScopedPath path(open.binFolder() + ":/usr/bin:/bin");
    AppSettings s = settingsIn(tmp);
    c.make(s.applicationsFolder + "/Zentivarollo.app");
    App app(s);
    EXPECT_EXIT(app.restartLauncher(), ::testing::ExitedWithCode(0), "");
    auto record = open.waitForRecord();
    ASSERT_TRUE(record) << "open never ran";
    EXPECT_EQ(*record, (Args{"-n", s.applicationsFolder + "/Zentivarollo.app"}));
  }
}

// Opening anything less than a bundle that can start would end this launcher
// and leave the player with none. Each call runs in a child, which tells its
// error by exit status 7 and its text, so that a restart is seen as exit 0.
TEST_F(HandoverDeathTest, RestartLauncherStartsNothingButAWholeBundle) {
  struct Case {
    const char* what;
    void (*make)(const std::string&);
    const char* error;
  } cases[] = {
      {"nothing", [](const std::string&) {}, "launcher not found"},
      {"other letter case",
       [](const std::string& p) {
         // Dropping the last 16 characters ("Zentivarollo.app") and adding "zentivarollo.app"
         // gives a name that differs only in its first letter.
         writeFile(p.substr(0, p.size() - 16) + "zentivarollo.app/Contents/MacOS/x", "", 0755);
       },
       "launcher not found"},
      {"plain file", [](const std::string& p) { writeFile(p, "", 0755); },
       "launcher has no executable"},
      {"dangling link", [](const std::string& p) { ASSERT_EQ(::symlink("gone", p.c_str()), 0); },
       "launcher has no executable"},
      {"emptied bundle", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0755), 0); },
       "launcher has no executable"},
      {"half unpacked",
       [](const std::string& p) { writeFile(p + "/Contents/Resources/card.png", "png"); },
       "launcher has no executable"},
      {"executable not executable",
       [](const std::string& p) { writeFile(p + "/Contents/MacOS/zentivarollo", "", 0644); },
       "launcher has no executable"},
      {"executable a folder",
       [](const std::string& p) { writeFile(p + "/Contents/MacOS/zentivarollo/x", "", 0755); },
       "launcher has no executable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder tmp;
    FakeProgram open(tmp.path(), "open");
    ScopedPath path(open.binFolder() + ":/usr/bin:/bin");
    AppSettings s = settingsIn(tmp);
    c.make(s.applicationsFolder + "/Zentivarollo.app");
    App app(s);
    EXPECT_EXIT(
        {
          auto r = app.restartLauncher();
          if (r) ::_exit(3);
          std::fprintf(stderr, "%s (code %d)\n", r.error().message.c_str(), r.error().code);
          ::_exit(7);
        },
        ::testing::ExitedWithCode(7), std::string("^") + c.error + " \\(code 0\\)");
    // Whatever the child did, the parent checks that "open" never recorded a call.
    EXPECT_FALSE(open.waitForRecord(std::chrono::milliseconds(200)));
  }
}

}  // namespace
}  // namespace zv
