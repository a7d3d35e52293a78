// The real launcher binary against updates that could loop or collide: a
// launcher archive that holds this same launcher again, and launchers started
// twice at once. Each case looks at what a user or the next start can see.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/screen.h"
#include "support/https_server.h"
#include "support/launcher_process.h"
#include "support/temp_folder.h"
#include "support/zip_builder.h"

namespace zv::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kGame[] = "Zentivarollo Demo.app";
constexpr char kInstalledLauncher[] = "/Applications/Zentivarollo.app/Contents/MacOS/zentivarollo";

// Whether the system lists `pid` as waiting for a file lock ("->" in
// /proc/locks), within `limit`.
bool waitsForALock(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
      std::istringstream words(line);
      std::string number, arrow, kind, advisory, access, owner;
      words >> number >> arrow >> kind >> advisory >> access >> owner;
      if (arrow == "->" && owner == std::to_string(pid)) return true;
    }
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

class UpdateGuardE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (DISPLAY)";
    home_ = folder_ / "home";
    writeFile(base(".keep"), "");
  }

  std::string base(const std::string& name) const {
    return home_ + "/Library/Application Support/Zentivarollo/" + name;
  }
  void publish(const std::string& members) {
    server_.serve("/jsonstatusV2.json",
                  R"({"Windows": {}, "MacOSX": {)" + members + R"(}, "Linux": {}})", 200,
                  "application/json");
  }
  std::string gameMembers() {
    return R"("CurrentVersion": "2.4.1", "LoaderDownloadFileApp": ")" + server_.url("/Game.zip") +
           "\"";
  }
  std::string gameArchive() {
    std::string exe = readFile(ZV_E2E_GAME);
    return zipBytes(
        {unixEntry(std::string(kGame) + "/", "", 040755),
         unixEntry(std::string(kGame) + "/Contents/MacOS/Zentivarollo Demo", exe, 0100755)});
  }
  // Every start shares one process folder and so one record of "open" calls,
  // as a launcher that restarts itself shares it with its successor.
  std::unique_ptr<LauncherProcess> start(LaunchOptions o = {}) {
    o.home = home_;
    return std::make_unique<LauncherProcess>(folder_ / "launcher", o);
  }
  OpenCalls waitForOpenCalls(size_t count) const {
    return testing::waitForOpenCalls(folder_ / "launcher", count, 20s);
  }
  long requestCount(const std::string& request) const {
    auto log = server_.requests();
    return std::count(log.begin(), log.end(), request);
  }
  void waitForRequest(const std::string& request) const {
    for (int i = 0; i < 600 && requestCount(request) == 0; ++i) std::this_thread::sleep_for(100ms);
    ASSERT_GT(requestCount(request), 0) << request;
  }

  TempFolder folder_;
  std::string home_;
  HttpsServer server_{kLauncherStatusPort};
};

// Published as 1.0.8, the archive holds the 1.0.7 launcher under test. The
// update is made once; the restarted launcher, still 1.0.7, goes on to the
// game instead of updating and restarting again without end.
TEST_F(UpdateGuardE2E, ALauncherArchiveHoldingTheSameLauncherIsInstalledOnlyOnce) {
  if (!canIsolateApplications()) GTEST_SKIP() << "needs root and mount namespaces";
  const std::string apps = folder_ / "Applications";
  writeFile(apps + "/Zentivarollo.app/Contents/MacOS/zentivarollo", "installed 1.0.7", 0755);
  const std::string plist =
      "<plist><dict><key>CFBundleShortVersionString</key><string>1.0.7</string></dict></plist>";
  server_.serve("/Launcher-1.0.8.zip",
                zipBytes({unixEntry("Zentivarollo.app/", "", 040755),
                          unixEntry("Zentivarollo.app/Contents/Info.plist", plist, 0100644),
                          unixEntry("Zentivarollo.app/Contents/MacOS/zentivarollo",
                                    "published 1.0.8, built 1.0.7", 0100755)}));
  server_.serve("/Game.zip", gameArchive());
  publish(gameMembers() + R"(, "LoaderCurrentVersion": "1.0.8", "LoaderDownloadFileLoader": ")" +
          server_.url("/Launcher-1.0.8.zip") + "\"");

  LaunchOptions o;
  o.applications = apps;
  o.argument0 = kInstalledLauncher;
  auto updating = start(o);
  ASSERT_EQ(updating->waitExit(120s), 0) << updating->output();
  ASSERT_EQ(waitForOpenCalls(1), (OpenCalls{{"-n", "/Applications/Zentivarollo.app"}}));
  EXPECT_EQ(readFile(apps + "/Zentivarollo.app/Contents/MacOS/zentivarollo"),
            "published 1.0.8, built 1.0.7");

  // What "open" would have started: the installed launcher, again 1.0.7.
  auto restarted = start(o);
  ASSERT_EQ(restarted->waitExit(120s), 0) << restarted->output();
  EXPECT_EQ(waitForOpenCalls(2).back(), (std::vector<std::string>{"-a", base(kGame)}));
  EXPECT_EQ(requestCount("GET /Launcher-1.0.8.zip"), 1);
  EXPECT_EQ(readFile(base("version.txt")), "2.4.1");

  // A later start finds everything as it was left and only starts the game.
  server_.clearRequests();
  auto later = start(o);
  ASSERT_EQ(later->waitExit(120s), 0) << later->output();
  EXPECT_EQ(server_.requests(), (std::vector<std::string>{"GET /jsonstatusV2.json"}));
  EXPECT_EQ(waitForOpenCalls(3).back(), (std::vector<std::string>{"-a", base(kGame)}));
}

// After a real update from 1.0.7 to 1.0.8 the player installs 1.0.7 again
// from its disk image. The record of that update is about the bundle it
// installed, not this one: the reinstalled launcher updates to 1.0.8 again.
TEST_F(UpdateGuardE2E, ALauncherReinstalledAfterAnUpdateIsUpdatedAgain) {
  if (!canIsolateApplications()) GTEST_SKIP() << "needs root and mount namespaces";
  const std::string apps = folder_ / "Applications";
  const std::string installed = apps + "/Zentivarollo.app/Contents/MacOS/zentivarollo";
  const std::string disk = folder_ / "Volumes/Zentivarollo/Zentivarollo.app";
  auto plist = [](const std::string& version) {
    return "<plist><dict><key>CFBundleShortVersionString</key><string>" + version +
           "</string></dict></plist>";
  };
  for (const std::string& bundle : {disk, apps + "/Zentivarollo.app"}) {
    writeFile(bundle + "/Contents/MacOS/zentivarollo", "launcher 1.0.7", 0755);
    writeFile(bundle + "/Contents/Info.plist", plist("1.0.7"));
  }
  server_.serve(
      "/Launcher-1.0.8.zip",
      zipBytes(
          {unixEntry("Zentivarollo.app/", "", 040755),
           unixEntry("Zentivarollo.app/Contents/Info.plist", plist("1.0.8"), 0100644),
           unixEntry("Zentivarollo.app/Contents/MacOS/zentivarollo", "launcher 1.0.8", 0100755)}));
  server_.serve("/Game.zip", gameArchive());
  publish(gameMembers() + R"(, "LoaderCurrentVersion": "1.0.8", "LoaderDownloadFileLoader": ")" +
          server_.url("/Launcher-1.0.8.zip") + "\"");

  LaunchOptions fromApplications;
  fromApplications.applications = apps;
  fromApplications.argument0 = kInstalledLauncher;
  auto updating = start(fromApplications);
  ASSERT_EQ(updating->waitExit(120s), 0) << updating->output();
  ASSERT_EQ(waitForOpenCalls(1), (OpenCalls{{"-n", "/Applications/Zentivarollo.app"}}));
  EXPECT_EQ(readFile(installed), "launcher 1.0.8");

  LaunchOptions fromDisk = fromApplications;
  fromDisk.argument0 = disk + "/Contents/MacOS/zentivarollo";
  auto reinstalling = start(fromDisk);
  ASSERT_EQ(reinstalling->waitExit(60s), 0) << reinstalling->output();
  ASSERT_EQ(waitForOpenCalls(2).back(),
            (std::vector<std::string>{"-n", "/Applications/Zentivarollo.app"}));
  EXPECT_EQ(readFile(installed), "launcher 1.0.7");

  // What "open" started: 1.0.7 from "/Applications", which updates again.
  auto restarted = start(fromApplications);
  ASSERT_EQ(restarted->waitExit(120s), 0) << restarted->output();
  EXPECT_EQ(waitForOpenCalls(3).back(),
            (std::vector<std::string>{"-n", "/Applications/Zentivarollo.app"}));
  EXPECT_EQ(requestCount("GET /Launcher-1.0.8.zip"), 2);
  EXPECT_EQ(readFile(installed), "launcher 1.0.8");
}

// A double start: one launcher installs the game, the other waits for it and
// then finds the game current. Both start it.
TEST_F(UpdateGuardE2E, TwoLaunchersStartedAtOnceInstallTheGameOnce) {
  server_.serveSlow("/Game.zip", gameArchive(), 20, 150ms);
  publish(gameMembers());

  auto first = start();
  auto second = start();
  ASSERT_EQ(first->waitExit(120s), 0) << first->output();
  ASSERT_EQ(second->waitExit(120s), 0) << second->output();
  EXPECT_EQ(requestCount("GET /Game.zip"), 1);
  EXPECT_EQ(waitForOpenCalls(2), (OpenCalls{{"-a", base(kGame)}, {"-a", base(kGame)}}));
  EXPECT_EQ(readFile(base("version.txt")), "2.4.1");
}

// The launcher that waits keeps its window and closes at once; a launcher
// killed in the middle of its update holds nothing back from the next start.
TEST_F(UpdateGuardE2E, AWaitingLauncherClosesAtOnceAndAKilledOneBlocksNothing) {
  server_.serveSlow("/Game.zip", gameArchive(), 60, 500ms);
  publish(gameMembers());
  auto updating = start();
  waitForRequest("GET /Game.zip");

  auto waiting = start();
  ASSERT_FALSE(findLauncherWindow(waiting->pid(), 60s).empty()) << waiting->output();
  ASSERT_TRUE(waitsForALock(waiting->pid(), 60s)) << waiting->output();
  EXPECT_EQ(requestCount("GET /jsonstatusV2.json"), 1) << "the second check waits for the first";
  waiting->signal(SIGTERM);
  // A failure guard only: nothing may hold the closing launcher.
  EXPECT_EQ(waiting->waitExit(10s), 0) << waiting->output();

  updating->signal(SIGKILL);
  EXPECT_EQ(updating->waitExit(10s), 128 + SIGKILL);
  server_.serve("/Game.zip", gameArchive());
  auto next = start();
  ASSERT_EQ(next->waitExit(120s), 0) << next->output();
  EXPECT_EQ(waitForOpenCalls(1), (OpenCalls{{"-a", base(kGame)}}));
  EXPECT_EQ(readFile(base("version.txt")), "2.4.1");
}

}  // namespace
}  // namespace zv::testing
