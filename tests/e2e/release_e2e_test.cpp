// A release made as a publisher makes one, with the release tool: the game
// and launcher bundles packed, a signing key made, both entered in the status
// document with their signatures, the live release checked against the local
// server, and then the real launcher binary installs the game from it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "support/https_server.h"
#include "support/launcher_process.h"
#include "support/temp_folder.h"
#include "support/tool_run.h"

namespace zv::testing {
namespace {

using namespace std::chrono_literals;

// A minimal Info.plist that carries only CFBundleShortVersionString, the version the check later
// reports.
std::string infoPlist(const std::string& version) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
         "\t<key>CFBundleShortVersionString</key>\n\t<string>" +
         version + "</string>\n</dict>\n</plist>\n";
}

// Each entry below `root` by its path: kind, mode bits and content.
std::map<std::string, std::string> treeOf(const std::string& root) {
  namespace fs = std::filesystem;
  // Keys are paths relative to `root`, values for example "file 0755 engine" or "folder 0755".
  std::map<std::string, std::string> tree;
  // lstat reports a link as itself, so links come out as "other", and the iterator does not
  // descend into linked folders.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    struct stat st;
    EXPECT_EQ(::lstat(it->path().c_str(), &st), 0);
    std::string kind = S_ISDIR(st.st_mode) ? "folder" : S_ISREG(st.st_mode) ? "file" : "other";
    // Eight bytes hold the four octal digits that 07777 allows and the terminator.
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777);
    tree[it->path().lexically_relative(root).string()] =
        kind + " " + mode + (kind == "file" ? " " + readFile(it->path()) : "");
  }
  return tree;
}

// The whole text when it has no newline.
std::string firstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

TEST(ReleaseE2E, PackedSignedAndPublishedReleasePassesTheCheckAndInstalls) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (DISPLAY)";
  TempFolder dir;
  // The bundle holds a non-ASCII file name with mode 0600, a framework with relative links, and an
  // empty PlugIns folder, each of which the installed copy must reproduce.
  const std::string game = dir / "build/Zentivarollo Demo.app";
  writeFile(game + "/Contents/MacOS/Zentivarollo Demo", readFile(ZV_E2E_GAME), 0755);
  writeFile(game + "/Contents/Info.plist", infoPlist("2.4.1"));
  writeFile(game + "/Contents/Resources/R\xC3\xA8gles du jeu.txt", "carte", 0600);
  const std::string engine = game + "/Contents/Frameworks/Engine.framework";
  writeFile(engine + "/Versions/A/Engine", "engine", 0755);
  // Engine resolves through Versions/Current to Versions/A/Engine in two steps.
  ASSERT_EQ(::symlink("A", (engine + "/Versions/Current").c_str()), 0);
  ASSERT_EQ(::symlink("Versions/Current/Engine", (engine + "/Engine").c_str()), 0);
  std::filesystem::create_directories(game + "/Contents/PlugIns");
  const std::string launcher = dir / "build/Zentivarollo.app";
  writeFile(launcher + "/Contents/MacOS/zentivarollo", "the launcher", 0755);
  writeFile(launcher + "/Contents/Info.plist", infoPlist("1.0.7"));

  // The launcher is given no server address, so the status server takes the launcher's fixed port.
  HttpsServer server(kLauncherStatusPort);
  const std::string site = dir / "site";
  std::filesystem::create_directories(site);
  const std::string gameZip = site + "/Game-2.4.1.zip", launcherZip = site + "/Launcher-1.0.7.zip";
  // Packing first without --dereference must fail with status 1 because of the framework's links.
  ToolRun refused = invokeTool({"pack", game, gameZip});
  EXPECT_EQ(refused.status, 1) << "the framework's links need --dereference";
  ToolRun packed = invokeTool({"pack", game, gameZip, "--dereference"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  ASSERT_EQ(invokeTool({"pack", launcher, launcherZip}).status, 0);

  // The first line keygen prints is the public key that check is given later.
  ToolRun key = invokeTool({"keygen", dir / "release.key"});
  ASSERT_EQ(key.status, 0) << key.err;
  const std::string publicKey = firstLine(key.out);

  const std::string status = site + "/jsonstatusV2.json";
  writeFile(status, R"({"Windows": {"CurrentVersion": "7.0.0", "Size": 1.50},
 "MacOSX": {"CurrentVersion": "2.4.0", "Notes": "\u00e0 bient\u00f4t"},
 "Linux": {}})");
  ToolRun published = invokeTool(
      {"publish", status, "--game", "2.4.1", server.url("/Game-2.4.1.zip"), gameZip, "--launcher",
       "1.0.7", server.url("/Launcher-1.0.7.zip"), launcherZip, "--key", dir / "release.key"});
  ASSERT_EQ(published.status, 0) << published.err;
  EXPECT_NE(readFile(status).find(R"({"Windows": {"CurrentVersion": "7.0.0", "Size": 1.50},)"),
            std::string::npos);
  EXPECT_NE(readFile(status).find(R"("Notes": "\u00e0 bient\u00f4t")"), std::string::npos);

  // The status document is read from disk only after publish has rewritten it.
  server.serve("/jsonstatusV2.json", readFile(status), 200, "application/json");
  server.serve("/Game-2.4.1.zip", readFile(gameZip));
  server.serve("/Launcher-1.0.7.zip", readFile(launcherZip));
  // --version-file 2.4.0 checks the release as seen from an install of 2.4.0, and --download
  // fetches the archives too.
  ToolRun check = invokeTool({"check", server.url("/jsonstatusV2.json"), "--public-key", publicKey,
                              "--download", "--version-file", "2.4.0"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("  Info.plist version 1.0.7\n"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("ok: a launcher in the field would succeed\n"), std::string::npos)
      << check.out;

  const std::string home = dir / "home";
  writeFile(home + "/Library/Application Support/.keep", "");
  LaunchOptions o;
  o.home = home;
  // The binary is at dir/"launcher", the folder waitForOpenCalls then reads the recorded "open"
  // calls from.
  LauncherProcess p(dir / "launcher", o);
  ASSERT_EQ(p.waitExit(120s), 0) << p.output();
  const std::string base = home + "/Library/Application Support/Zentivarollo";
  EXPECT_EQ(waitForOpenCalls(dir / "launcher", 1, 20s),
            (OpenCalls{{"-a", base + "/Zentivarollo Demo.app"}}));
  EXPECT_EQ(readFile(base + "/version.txt"), "2.4.1");

  // The installed game is the bundle, its links as what they point to.
  auto want = treeOf(game);
  // With links dereferenced, Engine becomes a copy of Versions/A/Engine, Versions/Current a folder
  // like Versions/A, and that folder's Engine appears too.
  const std::string f = "Contents/Frameworks/Engine.framework/";
  want[f + "Engine"] = want[f + "Versions/A/Engine"];
  want[f + "Versions/Current"] = want[f + "Versions/A"];
  want[f + "Versions/Current/Engine"] = want[f + "Versions/A/Engine"];
  EXPECT_EQ(treeOf(base + "/Zentivarollo Demo.app"), want);
}

}  // namespace
}  // namespace zv::testing
