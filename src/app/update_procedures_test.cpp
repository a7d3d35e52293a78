#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "app/app.h"
#include "platform/fs.h"
#include "platform/process_list.h"
#include "support/named_process.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"
#include "support/update_folders.h"
#include "support/zip_builder.h"

namespace zv {
namespace {

using testing::readFile;
using testing::unixEntry;
using testing::writeFile;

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

TEST_F(UpdateProceduresTest, AFailedGameDownloadLeavesNoGameAndThePartialArchive) {
  writeFile(base_ + "/Old.app/run", "old build");
  server_.serveBroken("/dl/game.zip", std::string(300000, 'x'), 1000);

  ASSERT_FALSE(app_.updateGame(server_.url("/dl/game.zip")));
  EXPECT_TRUE(entriesOf(base_ + "/*.app").empty());
  EXPECT_TRUE(*exists(base_ + "/game.zip"));
}

TEST_F(UpdateProceduresTest, AGameArchiveThatCannotBeUnpackedStaysForTheNextCleanup) {
  writeFile(base_ + "/Old.app/run", "old build");
  server_.serve("/dl/game.zip", "<html>Service Unavailable</html>", 503, "text/html");

  auto r = app_.updateGame(server_.url("/dl/game.zip"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Not a zip archive");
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
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.error);
    EXPECT_EQ(readFile(base_ + "/version.txt"), "1.0.0");
    EXPECT_TRUE(entriesOf(base_ + "/*.app").empty());
    EXPECT_TRUE(readFile(base_ + "/game.zip") == readFile(zip));
  }
}

// Any program running from inside the installation folder is the game,
// whatever it is called.
TEST_F(UpdateProceduresTest, ARunningGameStopsTheUpdateBeforeAnythingIsRemoved) {
  auto sleepBinary = readWholeFile("/bin/sleep");
  ASSERT_TRUE(sleepBinary);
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
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "game is running");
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
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, c.error);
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

TEST_F(UpdateProceduresTest, ALauncherArchiveWithoutTheBundleStillUnpacks) {
  writeFile(apps_ + "/Zentivarollo.app/Contents/old-file", "old");
  serveBundle("/dl/launcher.zip", "Renamed.app");

  ASSERT_TRUE(app_.updateLauncher(server_.url("/dl/launcher.zip")));
  EXPECT_FALSE(*exists(apps_ + "/Zentivarollo.app"));
  EXPECT_EQ(readFile(apps_ + "/Renamed.app/Contents/MacOS/run"), "new build");
}

}  // namespace
}  // namespace zv
