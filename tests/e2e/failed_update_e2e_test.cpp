// Updates that fail part-way, with the real launcher binary: a damaged
// archive, a full disk, a folder the player may not write, a launcher killed
// while it unpacks. Whatever happens, the installed launcher stays whole, no
// half-unpacked game is ever started, and a later start recovers.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "archive/staging.h"
#include "e2e/launcher_fixture.h"
#include "e2e/screen.h"
#include "support/https_server.h"
#include "support/launcher_process.h"
#include "support/limited_child.h"
#include "support/temp_folder.h"
#include "support/zip_builder.h"

namespace zv::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kGameBundle[] = "Zentivarollo Demo.app";
constexpr char kLauncherExecutable[] = "Zentivarollo.app/Contents/MacOS/zentivarollo";
constexpr uid_t kPlayer = 65534;  // the user an unprivileged launcher runs as

// The names in `folder`, in byte order, without "." and "..".
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> bundlesIn(const std::string& folder) {
  std::vector<std::string> bundles;
  for (const auto& name : namesIn(folder)) {
    if (name.ends_with(".app")) bundles.push_back(name);
  }
  return bundles;
}

// Bytes no compression shrinks, so that an archive takes on disk what it holds.
std::string noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(random());
  return out;
}

// A bundle of `files` resource files of `size` bytes each, stored, and its
// executable last; the entry at `damaged` (when set) fails its CRC-32.
std::string bundleArchive(const std::string& bundle, int files, size_t size, int damaged = -1) {
  std::vector<ZipEntry> entries{unixEntry(bundle + "/", "", 040755),
                                unixEntry(bundle + "/Contents/", "", 040755)};
  for (int i = 0; i < files; ++i) {
    entries.push_back(unixEntry(bundle + "/Contents/Resources/" + std::to_string(i),
                                noise(size, static_cast<unsigned>(i)), 0100644));
    entries.back().method = kStored;
    entries.back().damageCrc = i == damaged;
  }
  std::string executable = bundle == "Zentivarollo.app" ? "zentivarollo" : "Zentivarollo Demo";
  entries.push_back(unixEntry(bundle + "/Contents/MacOS/", "", 040755));
  entries.push_back(unixEntry(bundle + "/Contents/MacOS/" + executable, "#!/bin/sh\n", 0100755));
  return zipBytes(entries);
}

// This thread's own mount namespace, so that file systems mounted for a case
// are seen by the launchers it starts and by nothing outside the test.
bool ownMountNamespace() {
  static const bool done = ::unshare(CLONE_NEWNS) == 0 &&
                           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return done;
}

// A small memory file system over a folder, for as long as the object lives.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& folder, const std::string& size) : folder_(folder) {
    ::mkdir(folder.c_str(), 0755);
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    if (!mounted_) ADD_FAILURE() << "mount " << folder << ": " << std::strerror(errno);
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

 private:
  std::string folder_;
  bool mounted_ = false;
};

class FailedUpdateE2E : public LauncherFixture {
 protected:
  std::string apps(const std::string& name = "") const {
    return folder_ / "Applications" + (name.empty() ? "" : "/" + name);
  }
  // The game at `version`, and the launcher at 1.0.8 when `launcherUpdate`.
  void publish(const std::string& version, bool launcherUpdate = false) {
    std::string members = R"("CurrentVersion": ")" + version + R"(", "LoaderDownloadFileApp": ")" +
                          server().url("/Game.zip") + "\"";
    members += launcherUpdate
                   ? R"(, "LoaderCurrentVersion": "1.0.8", "LoaderDownloadFileLoader": ")" +
                         server().url("/Launcher.zip") + "\""
                   : R"(, "LoaderCurrentVersion": "1.0.7")";
    server().serve("/jsonstatusV2.json",
                   R"({"Windows": {}, "MacOSX": {)" + members + R"(}, "Linux": {}})", 200,
                   "application/json");
  }
  void installGame(const std::string& version) {
    writeFile(base("version.txt"), version);
    writeFile(base("Old.app/Contents/MacOS/old"), "old game", 0755);
  }
  void installLauncher() {
    writeFile(apps(kLauncherExecutable), "old launcher", 0755);
    writeFile(apps("Zentivarollo.app/Contents/Info.plist"), "<plist/>");
  }
  void expectLauncherWhole() {
    EXPECT_EQ(namesIn(apps()), std::vector<std::string>{"Zentivarollo.app"});
    EXPECT_EQ(readFile(apps(kLauncherExecutable)), "old launcher");
    EXPECT_EQ(readFile(apps("Zentivarollo.app/Contents/Info.plist")), "<plist/>");
  }
  // A start whose launcher update fails: the installed launcher stays whole
  // and the installed game is started.
  void expectAFailedLauncherUpdate(LaunchOptions o = {}) {
    o.applications = apps();
    auto p = start(o);
    expectGameStartedAfterAFailure(*p);
    expectLauncherWhole();
  }
  // A game update has failed once its archive (of `size` bytes) is stored
  // whole and nothing is being unpacked, twice in a row half a second apart;
  // a launcher that started what it unpacked has ended instead.
  void waitForAFailedGameUpdate(LauncherProcess& p, size_t size) {
    auto settled = [&] {
      struct stat st;
      if (::stat(base("Game.zip").c_str(), &st) != 0 || static_cast<size_t>(st.st_size) != size) {
        return false;
      }
      for (const auto& name : namesIn(base())) {
        if (name.starts_with(".zentivarollo-staging-")) return false;
      }
      return true;
    };
    int inARow = 0;
    for (int i = 0; i < 240 && inARow < 2 && p.running(); ++i) {
      inARow = settled() ? inARow + 1 : 0;
      std::this_thread::sleep_for(500ms);
    }
    ASSERT_EQ(inARow, 2) << p.output();
  }
  // With no game to start the launcher stays until the player closes it.
  void expectWindowStaysThenTerm(LauncherProcess& p) {
    ASSERT_FALSE(findLauncherWindow(p.pid(), 60s).empty()) << p.output();
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(p.running()) << p.output();
    p.signal(SIGTERM);
    EXPECT_EQ(p.waitExit(30s), 0) << p.output();
  }
  // A launcher update that fails still starts the installed, current game.
  void expectGameStartedAfterAFailure(LauncherProcess& p) {
    ASSERT_EQ(p.waitExit(120s), 0) << p.output();
    EXPECT_EQ(waitForOpenCalls(folder_ / "launcher", 1, 20s), (OpenCalls{{"-a", base("Old.app")}}));
  }
  // The next start against a healthy server installs the whole game and
  // starts it.
  void expectNextStartInstallsTheGame(int files) {
    forgetOpenCalls();
    server().serve("/Game.zip", bundleArchive(kGameBundle, files, 64));
    publish("2.0.0");
    auto next = start();
    ASSERT_EQ(next->waitExit(120s), 0) << next->output();
    EXPECT_EQ(waitForOpenCalls(folder_ / "launcher", 1, 20s),
              (OpenCalls{{"-a", base(kGameBundle)}}));
    EXPECT_EQ(namesIn(base(std::string(kGameBundle) + "/Contents/Resources")).size(),
              static_cast<size_t>(files));
    EXPECT_EQ(readFile(base(std::string(kGameBundle) + "/Contents/MacOS/Zentivarollo Demo")),
              "#!/bin/sh\n");
    EXPECT_EQ(readFile(base("version.txt")), "2.0.0");
  }
};

// An entry half-way through the game archive is damaged. Nothing
// half-unpacked is left to be taken for the game, also when the record
// already names the published version (a player who deleted the game).
TEST_F(FailedUpdateE2E, ADamagedGameArchiveLeavesNoGameToStart) {
  struct Case {
    const char* name;
    bool oldGame;
    const char* recorded;
  } cases[] = {
      {"an older game installed", true, "1.0.0"},
      {"the published version recorded, no game", false, "2.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forgetOpenCalls();
    ASSERT_EQ(std::system(("rm -rf '" + base() + "'").c_str()), 0);
    if (c.oldGame) installGame(c.recorded);
    writeFile(base("version.txt"), c.recorded);
    const std::string archive = bundleArchive(kGameBundle, 202, 64, 100);
    server().serve("/Game.zip", archive);
    publish("2.0.0");

    auto p = start();
    waitForAFailedGameUpdate(*p, archive.size());
    expectWindowStaysThenTerm(*p);
    EXPECT_TRUE(openCalls().empty());
    EXPECT_TRUE(bundlesIn(base()).empty());
    EXPECT_EQ(readFile(base("version.txt")), c.recorded);

    expectNextStartInstallsTheGame(202);
  }
}

// A launcher archive that cannot give a whole bundle changes nothing in
// "/Applications": no restart, and the installed launcher stays as it was.
TEST_F(FailedUpdateE2E, ALauncherArchiveWithoutAWholeBundleLeavesTheInstalledLauncher) {
  if (!canIsolateApplications()) GTEST_SKIP() << "needs root and mount namespaces";
  struct Case {
    const char* name;
    std::string archive;
  } cases[] = {
      {"damaged entry half-way", bundleArchive("Zentivarollo.app", 202, 64, 100)},
      {"no executable",
       zipBytes({unixEntry("Zentivarollo.app/Contents/Info.plist", "<plist/>", 0100644)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forgetOpenCalls();
    ASSERT_EQ(std::system(("rm -rf '" + apps() + "'").c_str()), 0);
    installLauncher();
    installGame("2.0.0");
    server().serve("/Launcher.zip", c.archive);
    publish("2.0.0", true);

    expectAFailedLauncherUpdate();
  }
}

// A volume too small for an update: for the game, the installation folder's;
// for the launcher, "/Applications". The room is checked before anything is
// removed, so the installed game stays and is started, and nothing of the
// new one is left.
TEST_F(FailedUpdateE2E, AFullDiskLeavesNoPartialBundle) {
  if (!canIsolateApplications()) GTEST_SKIP() << "needs root and mount namespaces";
  ASSERT_TRUE(ownMountNamespace()) << std::strerror(errno);
  {
    SCOPED_TRACE("game");
    SmallFileSystem small(base(), "1m");
    installGame("1.0.0");
    // 640 kB: the download fits, its unpacked copy beside it does not.
    const std::string archive = bundleArchive(kGameBundle, 10, 64 * 1024);
    server().serve("/Game.zip", archive);
    publish("2.0.0");

    auto p = start();
    expectGameStartedAfterAFailure(*p);
    EXPECT_EQ(bundlesIn(base()), std::vector<std::string>{"Old.app"});
    EXPECT_EQ(readFile(base("Old.app/Contents/MacOS/old")), "old game");
    EXPECT_EQ(readFile(base("version.txt")), "1.0.0");
  }
  {
    SCOPED_TRACE("launcher");
    forgetOpenCalls();
    SmallFileSystem small(apps(), "1m");
    installLauncher();
    installGame("2.0.0");
    server().serve("/Launcher.zip", bundleArchive("Zentivarollo.app", 20, 64 * 1024));
    publish("2.0.0", true);

    expectAFailedLauncherUpdate();
  }
}

// The player owns the launcher bundle but not "/Applications", which is
// root's: the launcher cannot be replaced, and must not be emptied trying.
TEST_F(FailedUpdateE2E, APlayerWhoMayNotWriteApplicationsKeepsTheLauncher) {
  if (!canIsolateApplications()) GTEST_SKIP() << "needs root and mount namespaces";
  installLauncher();
  installGame("2.0.0");
  ASSERT_EQ(::chmod(folder_.path().c_str(), 0755), 0);
  ASSERT_TRUE(giveToUnprivilegedUser(home_));
  ASSERT_TRUE(giveToUnprivilegedUser(apps("Zentivarollo.app")));
  server().serve("/Launcher.zip", bundleArchive("Zentivarollo.app", 20, 64));
  publish("2.0.0", true);

  LaunchOptions asPlayer;
  asPlayer.user = kPlayer;
  expectAFailedLauncherUpdate(asPlayer);
  EXPECT_EQ(namesIn(apps("Zentivarollo.app/Contents/MacOS")),
            std::vector<std::string>{"zentivarollo"});
}

// Killed between moving the installed launcher aside and moving the new one
// in, a launcher update leaves no launcher in "/Applications": the old one
// set aside with the journal that names it, the new one unpacked in a staging
// folder of its own. The update's own first step makes that state here. The
// next start puts the old launcher back first, even when its update check
// then fails; the next update's clean-up deletes what is left.
TEST_F(FailedUpdateE2E, ALauncherSetAsideByAKilledUpdateIsPutBackAtTheNextStart) {
  if (!canIsolateApplications()) GTEST_SKIP() << "needs root and mount namespaces";
  installLauncher();
  installGame("2.0.0");
  writeFile(apps(std::string(".zentivarollo-staging-Xq3k9Z/") + kLauncherExecutable),
            "new launcher", 0755);
  ASSERT_TRUE(setAsideForReplacement(apps(), apps("Zentivarollo.app")));
  ASSERT_FALSE(present(apps("Zentivarollo.app")));

  // No status server: the update check fails before any clean-up.
  LaunchOptions o;
  o.applications = apps();
  auto p = start(o);
  expectGameStartedAfterAFailure(*p);
  EXPECT_EQ(readFile(apps(kLauncherExecutable)), "old launcher");
  EXPECT_EQ(readFile(apps("Zentivarollo.app/Contents/Info.plist")), "<plist/>");

  forgetOpenCalls();
  server().serve("/Game.zip", bundleArchive(kGameBundle, 3, 64));
  publish("2.1.0");
  auto next = start(o);
  ASSERT_EQ(next->waitExit(120s), 0) << next->output();
  EXPECT_EQ(readFile(base("version.txt")), "2.1.0");
  expectLauncherWhole();
}

// The launcher is killed while it unpacks the game, with the published
// version already recorded. The next start must not take what was half
// unpacked for the game: it installs the whole game and starts that.
TEST_F(FailedUpdateE2E, AKillDuringExtractionIsRecoveredAtTheNextStart) {
  constexpr int kFiles = 4000;
  writeFile(base("version.txt"), "2.0.0");
  server().serve("/Game.zip", bundleArchive(kGameBundle, kFiles, 64));
  publish("2.0.0");

  auto p = start();
  // Unpacking has begun once a bundle or a staging folder shows up.
  auto unpacking = [&] {
    for (const auto& name : namesIn(base())) {
      if (name.ends_with(".app") || name.starts_with(".zentivarollo-staging-")) return true;
    }
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (!unpacking() && p->running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(unpacking()) << p->output();
  p->signal(SIGKILL);
  ASSERT_EQ(p->waitExit(30s), 128 + SIGKILL);
  // The archive goes only after a whole extraction: the kill came before it.
  ASSERT_TRUE(present(base("Game.zip"))) << "the extraction ended before the kill";
  EXPECT_TRUE(bundlesIn(base()).empty());
  EXPECT_TRUE(openCalls().empty());

  expectNextStartInstallsTheGame(kFiles);
}

}  // namespace
}  // namespace zv::testing
