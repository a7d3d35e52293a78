#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "app/app.h"
#include "app/update_procedures.h"
#include "platform/file_system.h"
#include "platform/process_list.h"
#include "support/limited_child.h"
#include "support/named_process.h"
#include "support/result_matchers.h"
#include "support/temp_folder.h"
#include "support/update_folders.h"
#include "support/zip_builder.h"

namespace zv {
namespace {

using ::testing::AllOf;
using testing::HasErrorCode;
using testing::HasErrorMessage;
using testing::IsOk;
using ::testing::Not;
using testing::readFile;
using testing::unixEntry;
using testing::writeFile;

std::string describe(const Result<>& r) {
  return r ? "succeeded" : r.error().message;
}

// A child process running `executable` with `args`, ended when it goes.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

pid_t spawn(const std::string& executable) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(executable.c_str(), executable.c_str(), "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// Waits until process `pid` runs under `name`.
bool waitForName(pid_t pid, const std::string& name) {
  for (int i = 0; i < 500; ++i) {
    auto list = listProcesses();
    if (list) {
      for (const auto& p : *list) {
        if (p.pid == pid && p.name == name) return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class UpdateProceduresTest : public testing::UpdateFolders {
 protected:
  UpdateProceduresTest() : app_(settings()) { (void)app_.InitRuntime(shell::Runtime{&events_}); }

  // Serves an archive holding one bundle called `bundle` at `path`.
  void serveBundle(const std::string& path, const std::string& bundle) {
    server_.serve(path, bundleArchive(bundle, "new build"));
  }

  App app_;
};

TEST_F(UpdateProceduresTest, GameUpdateReplacesEveryBundleAndRemovesTheArchive) {
  writeFile(base_ + "/Old.app/Contents/MacOS/run", "old build");
  writeFile(base_ + "/Second.app", "a plain file");
  writeFile(base_ + "/.hidden.app/x", "hidden");
  writeFile(base_ + "/leftover.zip", "from a failed update");
  writeFile(base_ + "/version.txt", "1.0.0");
  serveBundle("/dl/game-2.zip", "New.app");

  auto r = app_.updateGame(server_.url("/dl/game-2.zip"));
  ASSERT_OK(r);

  EXPECT_EQ(entriesOf(base_ + "/*.app"), std::vector<std::string>{base_ + "/New.app"});
  EXPECT_EQ(readFile(base_ + "/New.app/Contents/MacOS/run"), "new build");
  EXPECT_TRUE(entriesOf(base_ + "/*.zip").empty());
  EXPECT_EQ(readFile(base_ + "/version.txt"), "1.0.0");  // the caller's to write
  auto names = events_.names();
  EXPECT_EQ(names.front(), "start_download");
  EXPECT_EQ(names.back(), "download_complete");
}

// A server that names no version of its file cannot be resumed from: what
// came of it is not kept.
TEST_F(UpdateProceduresTest, AFailedGameDownloadLeavesNoGameAndNoArchive) {
  writeFile(base_ + "/Old.app/run", "old build");
  server_.serveBroken("/dl/game.zip", std::string(300000, 'x'), 1000);

  ASSERT_FALSE(app_.updateGame(server_.url("/dl/game.zip")));
  EXPECT_TRUE(entriesOf(base_ + "/*.app").empty());
  EXPECT_FALSE(*exists(base_ + "/game.zip"));
  EXPECT_FALSE(*exists(base_ + "/.zentivarollo-download"));
}

TEST_F(UpdateProceduresTest, AGameArchiveThatCannotBeUnpackedStaysForTheNextCleanup) {
  writeFile(base_ + "/Old.app/run", "old build");
  server_.serve("/dl/game.zip", "<html>Service Unavailable</html>", 200, "text/html");

  auto r = app_.updateGame(server_.url("/dl/game.zip"));
  ASSERT_THAT(r, HasErrorMessage("Not a zip archive"));
  EXPECT_TRUE(*exists(base_ + "/game.zip"));
  EXPECT_TRUE(entriesOf(base_ + "/*.app").empty());
}

// The game archive is unpacked beside the version record and is itself
// stored there; an entry on either is refused and nothing of it is written.
TEST_F(UpdateProceduresTest, AGameArchiveThatWouldWriteTheVersionRecordOrItselfIsRefused) {
  struct Case {
    std::string entry;
    std::string error;
  } cases[] = {
      {"VERSION.TXT", "entry would overwrite the version record: VERSION.TXT"},
      {"version.txt/", "entry would overwrite the version record: version.txt/"},
      {"Game.zip", "entry would overwrite the archive being unpacked: Game.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    writeFile(base_ + "/version.txt", "1.0.0");
    std::string zip = root_ / "build.zip";
    testing::writeZip(zip, {unixEntry("New.app/run", "new build", 0100755),
                            unixEntry(c.entry, "9.9.9", 0100644)});
    server_.serve("/dl/game.zip", readFile(zip));

    auto r = app_.updateGame(server_.url("/dl/game.zip"));
    ASSERT_THAT(r, HasErrorMessage(c.error));
    EXPECT_EQ(readFile(base_ + "/version.txt"), "1.0.0");
    EXPECT_TRUE(entriesOf(base_ + "/*.app").empty());
    EXPECT_TRUE(readFile(base_ + "/game.zip") == readFile(zip));
  }
}

// Any program running from inside the installation folder is the game,
// whatever it is called.
TEST_F(UpdateProceduresTest, ARunningGameStopsTheUpdateBeforeAnythingIsRemoved) {
  auto sleepBinary = readWholeFile("/bin/sleep");
  ASSERT_OK(sleepBinary);
  serveBundle("/dl/game.zip", "Game.app");
  // Not the game: processes of that name running from elsewhere, such as the launcher.
  Child outsider(testing::spawnNamedProcess("zentivarollo"));
  ASSERT_TRUE(waitForName(outsider.pid(), "zentivarollo"));

  for (const std::string name :
       {"zentivarollo-game", "Zentivarollo", "Zentivarollo Demo", "Game"}) {
    SCOPED_TRACE(name);
    const std::string game = base_ + "/Game.app/Contents/MacOS/" + name;
    writeFile(game, *sleepBinary, 0755);
    writeFile(base_ + "/leftover.zip", "old");
    Child running(spawn(game));
    ASSERT_TRUE(waitForName(running.pid(), name.substr(0, 15)));

    auto r = app_.updateGame(server_.url("/dl/game.zip"));
    ASSERT_THAT(r, HasErrorMessage("game is running"));
    EXPECT_TRUE(*exists(game));
    EXPECT_FALSE(*exists(base_ + "/leftover.zip"));  // the clean-up came first
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_TRUE(events_.names().empty());
  }

  auto r = app_.updateGame(server_.url("/dl/game.zip"));
  ASSERT_OK(r);
  EXPECT_EQ(readFile(base_ + "/Game.app/Contents/MacOS/run"), "new build");
  EXPECT_FALSE(*exists(base_ + "/Game.app/Contents/MacOS/Game"));
}

// The game is looked for by the installation folder's identity. A folder that
// is not there has nothing running from it (a first installation); one whose
// status cannot be taken may, so that error stops the update. The update comes
// here only after the archive's place in the same folder was looked at, which
// fails the same way, so the check is asked directly.
TEST(EnsureGameNotRunning, OnlyAMissingInstallationFolderHasNothingRunning) {
  testing::TempFolder tmp;
  writeFile(tmp / "plain", "not a folder");
  ASSERT_EQ(::symlink("loop", (tmp / "loop").c_str()), 0);
  struct Case {
    std::string basePath;
    int code;  // 0: nothing runs from it
  } cases[] = {
      {tmp / "missing", 0},
      {tmp / "missing/below", 0},
      {tmp / "plain/below", ENOTDIR},
      {tmp / "loop", ELOOP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.basePath);
    auto r = ensureGameNotRunning(c.basePath);
    if (c.code == 0) {
      EXPECT_OK(r);
      continue;
    }
    auto status = fileStatus(c.basePath);
    ASSERT_THAT(status, HasErrorCode(c.code));
    EXPECT_THAT(r, AllOf(HasErrorCode(c.code), HasErrorMessage(status.error().message)));
  }
}

TEST_F(UpdateProceduresTest, AnArchiveThatCouldNotBeStoredAsAPlainFileFailsBeforeAnything) {
  // Nothing is served here: a request would only fetch an error page.
  writeFile(base_ + "/Game.app/Contents/MacOS/run", "game");
  writeFile(base_ + "/version.txt", "1.0.0");
  writeFile(apps_ + "/Zentivarollo.app/Contents/MacOS/zentivarollo", "launcher");
  writeFile(base_ + "/folder/inside", "kept");
  writeFile(root_ / "outside", "kept");
  ASSERT_EQ(::symlink((root_ / "outside").c_str(), (base_ + "/linked").c_str()), 0);
  ASSERT_EQ(::mkfifo((base_ + "/pipe").c_str(), 0644), 0);
  struct Case {
    std::string url;
    std::string error;
  } cases[] = {
      {server_.url("/dl/version.txt"),
       "archive name \"version.txt\" would replace the version record"},
      {server_.url("/dl/Version.TXT"),
       "archive name \"Version.TXT\" would replace the version record"},
      {server_.url("/dl/Other.App"),
       "archive name \"Other.App\" would be taken for an application bundle"},
      {server_.url("/dl/.."), "archive URL \"" + server_.url("/dl/..") + "\" names no file"},
      {"", "archive URL \"\" names no file"},
      {server_.url("/dl/folder"), "archive name \"folder\" is taken by a folder"},
      {server_.url("/dl/linked"), "archive name \"linked\" is taken by a symbolic link"},
      {server_.url("/dl/pipe"), "archive name \"pipe\" is taken by a special file"},
  };
  for (const auto& c : cases) {
    for (bool game : {true, false}) {
      SCOPED_TRACE(c.url + (game ? " for the game" : " for the launcher"));
      auto r = game ? app_.updateGame(c.url) : app_.updateLauncher(c.url);
      ASSERT_THAT(r, HasErrorMessage(c.error));
      EXPECT_TRUE(server_.requests().empty());
      EXPECT_TRUE(events_.names().empty());
      EXPECT_EQ(readFile(base_ + "/Game.app/Contents/MacOS/run"), "game");
      EXPECT_EQ(readFile(base_ + "/version.txt"), "1.0.0");
      EXPECT_EQ(readFile(apps_ + "/Zentivarollo.app/Contents/MacOS/zentivarollo"), "launcher");
      EXPECT_EQ(readFile(base_ + "/folder/inside"), "kept");
      EXPECT_EQ(readFile(root_ / "outside"), "kept");
    }
  }
}

TEST_F(UpdateProceduresTest, ALeftoverFolderInTheArchivesPlaceIsCleanedAwayFirst) {
  writeFile(base_ + "/game.zip/readme", "unpacked by an earlier archive");
  writeFile(base_ + "/Old.app/run", "old build");
  serveBundle("/dl/game.zip", "New.app");

  auto r = app_.updateGame(server_.url("/dl/game.zip"));
  ASSERT_OK(r);
  EXPECT_EQ(readFile(base_ + "/New.app/Contents/MacOS/run"), "new build");
  EXPECT_FALSE(*exists(base_ + "/game.zip"));
}

TEST_F(UpdateProceduresTest, LauncherUpdateReplacesTheBundleInApplications) {
  struct Case {
    std::string name;
    bool installed;
  } cases[] = {{"replacing an installed launcher", true}, {"with none installed", false}};
  serveBundle("/dl/launcher-1.0.8.zip", "Zentivarollo.app");
  writeFile(base_ + "/Game.app/run", "game");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(removeAll(apps_ + "/Zentivarollo.app"));
    if (c.installed) writeFile(apps_ + "/Zentivarollo.app/Contents/old-file", "old");

    auto r = app_.updateLauncher(server_.url("/dl/launcher-1.0.8.zip"));
    ASSERT_OK(r);
    EXPECT_FALSE(*exists(apps_ + "/Zentivarollo.app/Contents/old-file"));
    EXPECT_EQ(readFile(apps_ + "/Zentivarollo.app/Contents/MacOS/run"), "new build");
    EXPECT_FALSE(*exists(base_ + "/launcher-1.0.8.zip"));
    EXPECT_EQ(readFile(base_ + "/Game.app/run"), "game");  // the game is not touched
  }
}

TEST_F(UpdateProceduresTest, AFailedLauncherDownloadLeavesTheInstalledLauncherAlone) {
  writeFile(apps_ + "/Zentivarollo.app/Contents/MacOS/zentivarollo", "installed");
  server_.serveWithHeadLength("/dl/launcher.zip", "zip", std::nullopt);
  for (const std::string& url : {server_.url("/dl/launcher.zip"), std::string()}) {
    SCOPED_TRACE(url);
    ASSERT_FALSE(app_.updateLauncher(url));
    EXPECT_EQ(readFile(apps_ + "/Zentivarollo.app/Contents/MacOS/zentivarollo"), "installed");
  }
}

// Only a bundle that can be started replaces the installed launcher; an
// archive without one changes nothing in the applications folder.
TEST_F(UpdateProceduresTest, ALauncherArchiveWithoutACompleteBundleReplacesNothing) {
  struct Case {
    const char* name;
    std::vector<testing::ZipEntry> entries;
    std::string error;
  } cases[] = {
      {"another bundle name",
       {unixEntry("Renamed.app/Contents/MacOS/run", "new build", 0100755)},
       "launcher not found"},
      {"no executable",
       {unixEntry("Zentivarollo.app/Contents/Info.plist", "<plist/>", 0100644),
        unixEntry("Zentivarollo.app/Contents/MacOS/run", "not executable", 0100644)},
       "launcher has no executable"},
      {"a plain file",
       {unixEntry("Zentivarollo.app", "a file", 0100755)},
       "launcher has no executable"},
  };
  writeFile(apps_ + "/Zentivarollo.app/Contents/MacOS/zentivarollo", "installed", 0755);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.serve("/dl/launcher.zip", testing::zipBytes(c.entries));

    auto r = app_.updateLauncher(server_.url("/dl/launcher.zip"));
    ASSERT_THAT(r, HasErrorMessage(c.error));
    EXPECT_EQ(readFile(apps_ + "/Zentivarollo.app/Contents/MacOS/zentivarollo"), "installed");
    EXPECT_EQ(entriesOf(apps_ + "/*"), std::vector<std::string>{apps_ + "/Zentivarollo.app"});
  }
}

// 202 files, the 101st damaged: the extraction fails half-way, as with a
// disk that fills up.
std::string halfBrokenBundle(const std::string& bundle) {
  std::vector<testing::ZipEntry> entries;
  for (int i = 0; i < 202; ++i) {
    std::string name =
        bundle + (i == 201 ? "/Contents/MacOS/run" : "/Contents/Resources/" + std::to_string(i));
    entries.push_back(unixEntry(name, "content of file " + std::to_string(i), 0100755));
  }
  entries[100].damageCrc = true;
  return testing::zipBytes(entries);
}

TEST_F(UpdateProceduresTest, AnExtractionThatFailsHalfWayLeavesNoPartialBundle) {
  for (bool game : {true, false}) {
    SCOPED_TRACE(game ? "game" : "launcher");
    writeFile(base_ + "/Old.app/Contents/MacOS/run", "old game");
    writeFile(apps_ + "/Zentivarollo.app/Contents/MacOS/zentivarollo", "installed", 0755);
    server_.serve("/dl/update.zip", halfBrokenBundle(game ? "New.app" : "Zentivarollo.app"));

    auto r = game ? app_.updateGame(server_.url("/dl/update.zip"))
                  : app_.updateLauncher(server_.url("/dl/update.zip"));
    ASSERT_THAT(r, Not(IsOk()));
    if (game) {
      // The old game went before the download; nothing half-unpacked takes its place.
      EXPECT_TRUE(entriesOf(base_ + "/*.app").empty());
      EXPECT_THAT(app_.CheckIfGameExists(), testing::HasErrorMessage("game not installed"));
    } else {
      EXPECT_EQ(readFile(base_ + "/Old.app/Contents/MacOS/run"), "old game");
    }
    EXPECT_EQ(readFile(apps_ + "/Zentivarollo.app/Contents/MacOS/zentivarollo"), "installed");
    EXPECT_EQ(entriesOf(apps_ + "/*"), std::vector<std::string>{apps_ + "/Zentivarollo.app"});
    // Only the archive is left, for the next clean-up.
    auto left = entriesOf(base_ + "/*");
    std::erase(left, base_ + "/Old.app");
    EXPECT_EQ(left, std::vector<std::string>{base_ + "/update.zip"});
  }
}

// The archive's other entries are merged into the installation folder: the
// player's own files beside and inside the archive's folders stay.
TEST_F(UpdateProceduresTest, TheArchiveIsMergedAndThePlayersFilesStay) {
  writeFile(base_ + "/Saves/slot1.sav", "the player's game");
  writeFile(base_ + "/Config/keys.cfg", "the player's keys");
  writeFile(base_ + "/Extras/shared", "old");
  writeFile(base_ + "/readme.txt", "old readme");
  writeFile(base_ + "/notes", "not in the archive");
  writeFile(base_ + "/Old.app/Contents/MacOS/run", "old build");
  server_.serve("/dl/game.zip",
                testing::zipBytes({unixEntry("New.app/Contents/MacOS/run", "new build", 0100755),
                                   unixEntry("Saves/README.txt", "about saves", 0100644),
                                   unixEntry("Config/defaults.cfg", "defaults", 0100644),
                                   unixEntry("Extras/shared", "new", 0100644),
                                   unixEntry("readme.txt", "new readme", 0100644)}));

  ASSERT_OK(app_.updateGame(server_.url("/dl/game.zip")));
  EXPECT_EQ(readFile(base_ + "/Saves/slot1.sav"), "the player's game");
  EXPECT_EQ(readFile(base_ + "/Saves/README.txt"), "about saves");
  EXPECT_EQ(readFile(base_ + "/Config/keys.cfg"), "the player's keys");
  EXPECT_EQ(readFile(base_ + "/Config/defaults.cfg"), "defaults");
  EXPECT_EQ(readFile(base_ + "/Extras/shared"), "new");
  EXPECT_EQ(readFile(base_ + "/readme.txt"), "new readme");
  EXPECT_EQ(readFile(base_ + "/notes"), "not in the archive");
  EXPECT_EQ(entriesOf(base_ + "/*"),
            (std::vector<std::string>{base_ + "/Config", base_ + "/Extras", base_ + "/New.app",
                                      base_ + "/Saves", base_ + "/notes", base_ + "/readme.txt"}));
}

// A file of the archive where the player has a folder, or the reverse, fails
// the update before anything is moved: the player's files stay, nothing of
// the archive is merged, no new game is in place, and the archive is left
// for the next clean-up.
TEST_F(UpdateProceduresTest, AClashOfKindsFailsTheUpdateAndLeavesThePlayersFiles) {
  struct Case {
    const char* name;
    testing::ZipEntry clash;
    std::string error;
  } cases[] = {
      {"a file where a folder is", unixEntry("Config", "a file", 0100644),
       "archive file \"Config\" would replace a folder"},
      {"a folder where a file is", unixEntry("Saves/slot1.sav/readme", "inside", 0100644),
       "archive folder \"Saves/slot1.sav\" would replace a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(base_ + "/Saves/slot1.sav", "the player's game");
    writeFile(base_ + "/Config/keys.cfg", "the player's keys");
    server_.serve(
        "/dl/game.zip",
        testing::zipBytes({unixEntry("New.app/Contents/MacOS/run", "new build", 0100755),
                           unixEntry("Saves/README.txt", "about saves", 0100644), c.clash}));

    auto r = app_.updateGame(server_.url("/dl/game.zip"));
    ASSERT_THAT(r, HasErrorMessage(c.error));
    EXPECT_EQ(readFile(base_ + "/Saves/slot1.sav"), "the player's game");
    EXPECT_EQ(readFile(base_ + "/Config/keys.cfg"), "the player's keys");
    EXPECT_EQ(entriesOf(base_ + "/*"),
              (std::vector<std::string>{base_ + "/Config", base_ + "/Saves", base_ + "/game.zip"}));
    EXPECT_EQ(entriesOf(base_ + "/Saves/*"), std::vector<std::string>{base_ + "/Saves/slot1.sav"});
  }
}

// A bundle owned by the player in a folder they may not write cannot be
// moved aside; the update then fails with that error and keeps it whole.
TEST_F(UpdateProceduresTest, ABundleThatCannotBeMovedAsideIsKeptWhole) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a folder of another user";
  server_.serve("/dl/game.zip", bundleArchive("New.app", "new build"));
  server_.serve("/dl/launcher.zip", bundleArchive("Zentivarollo.app", "new build"));
  writeFile(base_ + "/Old.app/Contents/MacOS/run", "old game");
  writeFile(apps_ + "/Zentivarollo.app/Contents/MacOS/zentivarollo", "installed", 0755);
  ASSERT_TRUE(testing::giveToUnprivilegedUser(root_.path()));
  // The applications folder is root's, as it is on a Mac; the installation
  // folder is the player's but closed for writing.
  ASSERT_EQ(::lchown(apps_.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(base_.c_str(), 0555), 0);
  auto outcome = testing::runInLimitedChild(
      [&]() -> std::string {
        auto game = app_.updateGame(server_.url("/dl/game.zip"));
        if (game || game.error().code != EACCES) return "game update: " + describe(game);
        if (::chmod(base_.c_str(), 0755) != 0) return "chmod failed";
        auto launcher = app_.updateLauncher(server_.url("/dl/launcher.zip"));
        if (launcher || launcher.error().code != EACCES) {
          return "launcher update: " + describe(launcher);
        }
        return "";
      },
      {.unprivileged = true});
  ASSERT_TRUE(outcome.exitedNormally && outcome.report.empty()) << outcome.describe();
  EXPECT_EQ(readFile(base_ + "/Old.app/Contents/MacOS/run"), "old game");
  EXPECT_EQ(readFile(apps_ + "/Zentivarollo.app/Contents/MacOS/zentivarollo"), "installed");
  EXPECT_EQ(entriesOf(apps_ + "/*"), std::vector<std::string>{apps_ + "/Zentivarollo.app"});
}

// An old game with a folder its owner cannot delete (another user's) is out
// of the way once moved aside: neither this update nor a later one stops at it.
TEST_F(UpdateProceduresTest, AnOldGameThatCannotBeDeletedStopsNoUpdate) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a folder of another user";
  serveBundle("/dl/game.zip", "New.app");
  writeFile(base_ + "/Old.app/Contents/foreign/inside", "");
  ASSERT_TRUE(testing::giveToUnprivilegedUser(root_.path()));
  ASSERT_EQ(::lchown((base_ + "/Old.app/Contents/foreign").c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod((base_ + "/Old.app/Contents/foreign").c_str(), 0555), 0);
  auto outcome = testing::runInLimitedChild(
      [&]() -> std::string {
        for (int i = 0; i < 2; ++i) {
          if (auto r = app_.updateGame(server_.url("/dl/game.zip")); !r) return describe(r);
        }
        auto game = app_.CheckIfGameExists();
        return game && *game == base_ + "/New.app" ? "" : "game: " + game.value_or("none");
      },
      {.unprivileged = true});
  ASSERT_TRUE(outcome.exitedNormally && outcome.report.empty()) << outcome.describe();
  EXPECT_EQ(entriesOf(base_ + "/*.app"), std::vector<std::string>{base_ + "/New.app"});
}

}  // namespace
}  // namespace zv
