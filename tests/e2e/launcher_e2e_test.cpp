// The real launcher binary, started as a user would start it, against a local
// HTTPS status server. Each case looks only at what a user or the next start
// can see: the exit status, the files on disk, what "open" was asked to do and
// the window.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "e2e/launcher_fixture.h"
#include "e2e/screen.h"
#include "support/faulty_server.h"
#include "support/https_server.h"
#include "support/launcher_process.h"
#include "support/temp_folder.h"
#include "support/zip_builder.h"

namespace zv::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kGameBundle[] = "Zentivarollo Demo.app";

bool isFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class LauncherE2E : public LauncherFixture {
 protected:
  void publish(const std::string& members) {
    server().serve("/jsonstatusV2.json",
                   R"({"Windows": {}, "MacOSX": {)" + members + R"(}, "Linux": {}})", 200,
                   "application/json");
  }
  std::string gameMembers(const std::string& version) {
    return R"("CurrentVersion": ")" + version + R"(", "LoaderCurrentVersion": "1.0.7",
              "LoaderDownloadFileApp": ")" +
           server().url("/Game.zip") + "\"";
  }
  // The game bundle, after `extra` entries beside it.
  std::string gameArchive(std::vector<ZipEntry> extra = {}) {
    std::string exe = readFile(ZV_E2E_GAME);
    std::vector<ZipEntry> entries = std::move(extra);
    for (auto& e : std::vector<ZipEntry>{
             unixEntry(std::string(kGameBundle) + "/", "", 040755),
             unixEntry(std::string(kGameBundle) + "/Contents/", "", 040755),
             unixEntry(std::string(kGameBundle) + "/Contents/MacOS/", "", 040755),
             unixEntry(std::string(kGameBundle) + "/Contents/MacOS/Zentivarollo Demo", exe,
                       0100755)}) {
      entries.push_back(std::move(e));
    }
    return zipBytes(entries);
  }
  OpenCalls waitForOpenCalls(size_t count) const {
    return testing::waitForOpenCalls(folder_ / "launcher", count, 20s);
  }
  // The launcher ends only through a hand-over or a signal. Once the page has
  // settled, a launcher that is still there keeps its window open.
  void expectWindowStaysThenTerm(LauncherProcess& p) {
    ASSERT_FALSE(findLauncherWindow(p.pid(), 60s).empty()) << p.output();
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(p.running()) << p.output();
    p.signal(SIGTERM);
    EXPECT_EQ(p.waitExit(30s), 0) << p.output();
  }
  bool requested(const std::string& request) {
    for (const auto& r : server().requests()) {
      if (r == request) return true;
    }
    return false;
  }
  void waitForRequest(const std::string& request) {
    for (int i = 0; i < 600 && !requested(request); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(requested(request)) << request;
  }
};

TEST_F(LauncherE2E, FirstStartInstallsTheGameThenAnUpToDateStartOnlyStartsIt) {
  server().serve("/Game.zip", gameArchive());
  publish(gameMembers("2.4.1"));

  auto first = start();
  ASSERT_EQ(first->waitExit(120s), 0) << first->output();
  EXPECT_EQ(waitForOpenCalls(1), (OpenCalls{{"-a", base(kGameBundle)}}));
  EXPECT_EQ(readFile(base("version.txt")), "2.4.1");
  struct stat st;
  ASSERT_EQ(
      ::stat(base(std::string(kGameBundle) + "/Contents/MacOS/Zentivarollo Demo").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_FALSE(isFile(base("Game.zip"))) << "the archive is removed after the update";

  server().clearRequests();
  auto second = start();
  ASSERT_EQ(second->waitExit(120s), 0) << second->output();
  EXPECT_EQ(server().requests(), (std::vector<std::string>{"GET /jsonstatusV2.json"}));
  EXPECT_EQ(waitForOpenCalls(2).size(), 2u);
  EXPECT_EQ(openCalls().back(), (std::vector<std::string>{"-a", base(kGameBundle)}));
}

// The player keeps files of their own beside the game: saved games, key
// bindings. A game update merges its archive into the installation folder
// and removes none of them; an archive with a file where the player has a
// folder fails, and leaves them too.
TEST_F(LauncherE2E, AGameUpdateKeepsThePlayersOwnFiles) {
  writeFile(base("version.txt"), "1.0.0");
  writeFile(base("Old.app/Contents/MacOS/old"), "old game", 0755);
  writeFile(base("Saves/slot1.sav"), "the player's game");
  writeFile(base("Config/keys.cfg"), "the player's keys");
  auto expectThePlayersFiles = [&] {
    EXPECT_EQ(readFile(base("Saves/slot1.sav")), "the player's game");
    EXPECT_EQ(readFile(base("Config/keys.cfg")), "the player's keys");
  };
  server().serve("/Game.zip", gameArchive({unixEntry("Saves/README.txt", "about saves", 0100644),
                                           unixEntry("Config/defaults.cfg", "defaults", 0100644)}));
  publish(gameMembers("2.0.0"));

  auto updated = start();
  ASSERT_EQ(updated->waitExit(120s), 0) << updated->output();
  EXPECT_EQ(waitForOpenCalls(1), (OpenCalls{{"-a", base(kGameBundle)}}));
  expectThePlayersFiles();
  EXPECT_EQ(readFile(base("Saves/README.txt")), "about saves");
  EXPECT_EQ(readFile(base("Config/defaults.cfg")), "defaults");
  EXPECT_EQ(readFile(base("version.txt")), "2.0.0");

  forgetOpenCalls();
  server().serve("/Game.zip", gameArchive({unixEntry("Config", "a plain file", 0100644)}));
  publish(gameMembers("2.1.0"));
  auto refused = start();
  waitForRequest("GET /Game.zip");
  // The old game went before the download, so nothing is left to start.
  expectWindowStaysThenTerm(*refused);
  EXPECT_TRUE(openCalls().empty());
  expectThePlayersFiles();
  EXPECT_EQ(readFile(base("version.txt")), "2.0.0");
}

TEST_F(LauncherE2E, LauncherUpdateReplacesTheBundleInApplicationsAndRestarts) {
  if (!canIsolateApplications()) GTEST_SKIP() << "needs root and mount namespaces";
  std::string apps = folder_ / "Applications";
  writeFile(apps + "/Zentivarollo.app/Contents/MacOS/zentivarollo", "old launcher", 0755);
  writeFile(apps + "/Zentivarollo.app/Contents/stale.txt", "only in the old bundle");
  server().serve("/Launcher.zip",
                 zipBytes({unixEntry("Zentivarollo.app/", "", 040755),
                           unixEntry("Zentivarollo.app/Contents/MacOS/zentivarollo", "new launcher",
                                     0100755)}));
  publish(R"("CurrentVersion": "2.4.1", "LoaderCurrentVersion": "1.0.8",
             "LoaderDownloadFileLoader": ")" +
          server().url("/Launcher.zip") + R"(", "LoaderDownloadFileApp": ")" +
          server().url("/Game.zip") + "\"");

  LaunchOptions o;
  o.applications = apps;
  auto p = start(o);
  ASSERT_EQ(p->waitExit(120s), 0) << p->output();
  EXPECT_EQ(waitForOpenCalls(1), (OpenCalls{{"-n", "/Applications/Zentivarollo.app"}}));
  EXPECT_EQ(readFile(apps + "/Zentivarollo.app/Contents/MacOS/zentivarollo"), "new launcher");
  EXPECT_FALSE(isFile(apps + "/Zentivarollo.app/Contents/stale.txt"));
  EXPECT_FALSE(requested("GET /Game.zip")) << "a launcher update leaves the game alone";
}

TEST_F(LauncherE2E, SelfInstallationCopiesTheStartBundleToApplications) {
  if (!canIsolateApplications()) GTEST_SKIP() << "needs root and mount namespaces";
  struct Case {
    const char* name;
    const char* bundle;  // below the test folder
  } cases[] = {
      {"disk image", "Volumes/Disk/Zentivarollo.app"},
      {"desktop copy", "Users/player/Desktop/Zentivarollo Copy.app"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bundle = folder_ / c.bundle;
    std::string apps = folder_ / (std::string("apps-") + c.name);
    writeFile(bundle + "/Contents/MacOS/zentivarollo", "the launcher", 0755);
    writeFile(bundle + "/Contents/Info.plist", "<plist/>");
    writeFile(apps + "/Zentivarollo.app/old.txt", "an earlier launcher");
    forgetOpenCalls();

    LaunchOptions o;
    o.applications = apps;
    o.argument0 = bundle + "/Contents/MacOS/zentivarollo";
    auto p = start(o);
    ASSERT_EQ(p->waitExit(60s), 0) << p->output();
    EXPECT_EQ(waitForOpenCalls(1), (OpenCalls{{"-n", "/Applications/Zentivarollo.app"}}));
    EXPECT_EQ(readFile(apps + "/Zentivarollo.app/Contents/Info.plist"), "<plist/>");
    EXPECT_FALSE(isFile(apps + "/Zentivarollo.app/old.txt"));
    EXPECT_TRUE(findLauncherWindow(p->pid(), 0ms).empty()) << "no window before the hand-over";
  }
}

TEST_F(LauncherE2E, StartedFromApplicationsNothingIsInstalled) {
  if (!canIsolateApplications()) GTEST_SKIP() << "needs root and mount namespaces";
  std::string apps = folder_ / "Applications";
  writeFile(apps + "/Zentivarollo.app/Contents/MacOS/zentivarollo", "installed", 0755);
  publish(R"("CurrentVersion": "2.4.1")");  // no game archive: nothing to update

  LaunchOptions o;
  o.applications = apps;
  o.argument0 = "/Applications/Zentivarollo.app/Contents/MacOS/zentivarollo";
  auto p = start(o);
  // No game is installed, so the final StartGame fails and the window stays.
  expectWindowStaysThenTerm(*p);
  EXPECT_TRUE(openCalls().empty());
  EXPECT_EQ(readFile(apps + "/Zentivarollo.app/Contents/MacOS/zentivarollo"), "installed");
}

// What each network fault does to the update check, the version record and
// the installed game is in the fault table (tests/faults); here only what the
// user sees of a failure: the window stays open.
TEST_F(LauncherE2E, FailuresKeepTheWindowOpenAndTheNextStartRecovers) {
  struct Case {
    const char* name;
    bool gameInstalled;  // an older game and its version record are there
    std::function<void()> arrange;
    const char* awaited;  // the request after which the failure shows; nullptr: none
  } cases[] = {
      {"status server down", false, [this] { server_.reset(); }, nullptr},
      // The old game went before the download, so there is nothing to start.
      {"download cut in the middle", true,
       [this] {
         std::string archive = gameArchive();
         server().serveBroken("/Game.zip", archive, archive.size() / 2);
         publish(gameMembers("2.0.0"));
       },
       "GET /Game.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forgetOpenCalls();
    ASSERT_EQ(std::system(("rm -rf '" + base() + "'").c_str()), 0);
    if (c.gameInstalled) {
      writeFile(base("version.txt"), "1.0.0");
      writeFile(base("Old.app/Contents/MacOS/old"), "old game", 0755);
    }
    server_.reset();
    c.arrange();

    auto p = start();
    if (c.awaited) waitForRequest(c.awaited);
    // Nothing is left to start, so the window stays until the user closes it.
    expectWindowStaysThenTerm(*p);
    EXPECT_TRUE(openCalls().empty());
    if (c.gameInstalled) {
      EXPECT_EQ(readFile(base("version.txt")), "1.0.0") << "the record names the old version";
    }

    // The next start, with the server healthy again, installs and starts.
    server_.reset();
    server().serve("/Game.zip", gameArchive());
    publish(gameMembers("2.0.0"));
    auto next = start();
    ASSERT_EQ(next->waitExit(120s), 0) << next->output();
    EXPECT_EQ(readFile(base("version.txt")), "2.0.0");
    EXPECT_EQ(waitForOpenCalls(1), (OpenCalls{{"-a", base(kGameBundle)}}));
  }
}

TEST_F(LauncherE2E, FailedCheckStillStartsTheInstalledGame) {
  writeFile(base("version.txt"), "1.0.0");
  writeFile(base("Old.app/Contents/MacOS/old"), "old game", 0755);
  auto p = start();  // no status server at all
  ASSERT_EQ(p->waitExit(120s), 0) << p->output();
  EXPECT_EQ(waitForOpenCalls(1), (OpenCalls{{"-a", base("Old.app")}}));
}

TEST_F(LauncherE2E, NoOpenOnPathKeepsTheWindowOpen) {
  server().serve("/Game.zip", gameArchive());
  publish(gameMembers("2.4.1"));
  LaunchOptions o;
  // Debian has an unrelated "open" in /usr/bin, so PATH holds nothing else.
  o.openOnPath = false;
  auto p = start(o);
  waitForRequest("GET /Game.zip");
  // The game is installed; only its start fails.
  for (int i = 0; i < 600 && !isFile(base("version.txt")); ++i) std::this_thread::sleep_for(100ms);
  expectWindowStaysThenTerm(*p);
  EXPECT_EQ(readFile(base("version.txt")), "2.4.1");
}

TEST_F(LauncherE2E, SlowDownloadShowsTheStatusLineAndSigtermEndsIt) {
  server().serveSlow("/Game.zip", gameArchive(), 40, 500ms);
  publish(gameMembers("2.4.1"));
  auto p = start();
  std::string window = findLauncherWindow(p->pid(), 60s);
  ASSERT_FALSE(window.empty()) << p->output();
  waitForRequest("GET /Game.zip");
  std::this_thread::sleep_for(2500ms);  // a few progress samples have arrived

  std::string artifacts =
      std::getenv("ZV_TEST_ARTIFACTS") ? std::getenv("ZV_TEST_ARTIFACTS") : folder_.path();
  std::string png = artifacts + "/launcher-downloading.png";
  ASSERT_TRUE(screenshot(window, png));
  EXPECT_EQ(pixelAt(png, 320, 470), "#ffffff") << "the white status line at the bottom";
  EXPECT_EQ(pixelAt(png, 3, 240), "#225400") << "the green background";
  EXPECT_EQ(pixelAt(png, 636, 120), "#225400");

  ASSERT_TRUE(p->running());
  p->signal(SIGTERM);
  EXPECT_EQ(p->waitExit(30s), 0) << p->output();
  EXPECT_TRUE(openCalls().empty());
}

// Faults that never settle the call: the launcher is in the middle of a
// transfer that does not end, and SIGTERM must still end it with status 0.
// Each row stalls either the status document or the game archive.
enum class Stalled { kStatusDocument, kArchive };

struct StallRow {
  const char* name;
  // The GET answer for a body whose healthy bytes are `body`.
  FaultyReply (*reply)(const std::string& body);
  std::uint64_t announced = 0;  // the archive's length on HEAD; 0: its real length
};

const StallRow kStallRows[] = {
    {"StallAfterTheHeaders",
     [](const std::string& body) {
       return FaultyReply("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\nConnection: close\r\n\r\n",
                          FaultyReply::End::kStall);
     }},
    {"StatusLineNeverComes",
     [](const std::string&) { return FaultyReply("", FaultyReply::End::kStall); }},
    // Blanks are whitespace to the status reader and bytes to the download,
    // so neither ends the transfer before the announced 10 GB.
    {"TenGigabyteTrickle",
     [](const std::string&) {
       return FaultyReply(
           "HTTP/1.1 200 OK\r\nContent-Length: 10737418240\r\nConnection: close\r\n\r\n",
           FaultyReply::End::kTrickle, std::string(64, ' '));
     },
     10737418240},
};

void PrintTo(const StallRow& row, std::ostream* os) {
  *os << row.name;
}
void PrintTo(Stalled stalled, std::ostream* os) {
  *os << (stalled == Stalled::kStatusDocument ? "status document" : "archive");
}

class LauncherStallE2E : public LauncherE2E,
                         public ::testing::WithParamInterface<std::tuple<StallRow, Stalled>> {};

TEST_P(LauncherStallE2E, SigtermEndsTheLauncherAndTheNextStartRecovers) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const auto& [row, stalled] = GetParam();
  writeFile(base("version.txt"), "1.0.0");
  writeFile(base("Old.app/Contents/MacOS/old"), "old game", 0755);

  std::string archive = gameArchive();
  std::string stalledRequest;
  {
    FaultyServer faulty(ServerCertificate::kGood, kLauncherStatusPort);
    std::string document = R"({"Windows": {}, "MacOSX": {"CurrentVersion": "2.0.0",
                                "LoaderCurrentVersion": "1.0.7", "LoaderDownloadFileApp": ")" +
                           faulty.url("/Game.zip") + R"("}, "Linux": {}})";
    if (stalled == Stalled::kStatusDocument) {
      stalledRequest = "GET /jsonstatusV2.json";
      faulty.on("GET", "/jsonstatusV2.json", row.reply(document));
    } else {
      stalledRequest = "GET /Game.zip";
      faulty.on("GET", "/jsonstatusV2.json", httpReply(200, document));
      faulty.on("HEAD", "/Game.zip",
                headReply(200, row.announced != 0 ? row.announced : archive.size()));
      faulty.on("GET", "/Game.zip", row.reply(archive));
    }

    auto p = start();
    ASSERT_FALSE(findLauncherWindow(p->pid(), 60s).empty()) << p->output();
    auto reached = [&] {
      for (const auto& r : faulty.requests()) {
        if (r == stalledRequest) return true;
      }
      return false;
    };
    for (int i = 0; i < 600 && !reached(); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(reached()) << stalledRequest << "\n" << p->output();
    ASSERT_TRUE(p->running()) << p->output();

    p->signal(SIGTERM);
    // A failure guard only: the launcher must not wait for the transfer.
    EXPECT_EQ(p->waitExit(20s), 0) << p->output();
    EXPECT_TRUE(openCalls().empty());
  }

  EXPECT_EQ(readFile(base("version.txt")), "1.0.0");
  struct stat st;
  bool oldGame = ::stat(base("Old.app/Contents/MacOS/old").c_str(), &st) == 0;
  if (stalled == Stalled::kStatusDocument) {
    EXPECT_TRUE(oldGame) << "a failed check keeps the installed game";
  } else {
    EXPECT_FALSE(oldGame) << "the game update removes the old game before it downloads";
  }

  server().serve("/Game.zip", archive);
  publish(gameMembers("2.0.0"));
  auto next = start();
  ASSERT_EQ(next->waitExit(120s), 0) << next->output();
  EXPECT_EQ(readFile(base("version.txt")), "2.0.0");
  EXPECT_EQ(waitForOpenCalls(1), (OpenCalls{{"-a", base(kGameBundle)}}));
  EXPECT_FALSE(isFile(base("Game.zip")));
}

INSTANTIATE_TEST_SUITE_P(Faults, LauncherStallE2E,
                         ::testing::Combine(::testing::ValuesIn(kStallRows),
                                            ::testing::Values(Stalled::kStatusDocument,
                                                              Stalled::kArchive)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Stalled::kStatusDocument
                                       ? "OnTheStatusDocument"
                                       : "OnTheArchive");
                         });

}  // namespace
}  // namespace zv::testing
