// The update check of a launcher built with ZENTIVAROLLO_UPDATE_PUBLIC_KEY:
// the product's settings, with only the status address pointed at a local
// HTTPS server.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "build_config.h"
#include "platform/file_system.h"
#include "support/https_server.h"
#include "support/recording_emitter.h"
#include "support/result_matchers.h"
#include "support/temp_folder.h"
#include "support/zip_builder.h"
#include "update/archive_signature.h"

namespace zv {
namespace {

using testing::HasErrorMessage;
using testing::readFile;
using testing::unixEntry;
using testing::writeFile;
using Names = std::vector<std::string>;

// The private half of the built-in test key.
constexpr char kPrivateKey[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VwBCIEIEzNCJso/5banbbDRuwRTg9bijGfNaumJNqM9u1PuKb7\n"
    "-----END PRIVATE KEY-----\n";

class SignedBuildTest : public ::testing::Test {
 protected:
  SignedBuildTest() {
    EXPECT_TRUE(makeFolders(folder_ / "base", 0755));
    EXPECT_TRUE(makeFolders(folder_ / "Applications", 0755));
  }

  App& app() {
    AppSettings s = productSettings(folder_ / "base");
    s.applicationsFolder = folder_ / "Applications";
    s.statusURL = server_.url("/jsonstatusV2.json");
    app_ = std::make_unique<App>(s);
    (void)app_->InitRuntime(shell::Runtime{&events_});
    return *app_;
  }

  std::string archive(const std::string& bundle, const std::string& content) {
    testing::writeZip(folder_ / "fixture.zip",
                      {unixEntry(bundle + "/", "", 040755),
                       unixEntry(bundle + "/Contents/MacOS/game", content, 0100755)});
    return readFile(folder_ / "fixture.zip");
  }
  std::string sign(const std::string& bytes) {
    writeFile(folder_ / "to-sign.zip", bytes);
    auto signature = signArchive(folder_ / "to-sign.zip", kPrivateKey);
    EXPECT_OK(signature);
    return signature.value_or("");
  }
  void publish(const std::string& members) {
    server_.serve("/jsonstatusV2.json",
                  R"({"MacOSX": {"CurrentVersion": "2.0.0", )" + members +
                      R"(, "LoaderDownloadFileApp": ")" + server_.url("/Game.zip") + "\"}}",
                  200, "application/json");
  }
  // What the update left in the installation folder; the update lock, an
  // empty file every check holds, stays for the next one and is left out.
  std::vector<std::string> entries() {
    auto r = listMatching(folder_ / "base/*");
    EXPECT_OK(r);
    auto found = r.value_or(std::vector<std::string>{});
    std::erase(found, folder_ / "base/update.lock");
    return found;
  }

  testing::TempFolder folder_;
  testing::HttpsServer server_;
  testing::RecordingEmitter events_;
  std::unique_ptr<App> app_;
};

TEST_F(SignedBuildTest, TheBuildSettingIsTheLaunchersKey) {
  EXPECT_EQ(std::string(build::kUpdatePublicKey), "PUAXw+hDiVqStwqnTRt+vJyYLM8uxJaMwM1V8Sr0Zgw=");
  EXPECT_EQ(app().settings().updatePublicKey, build::kUpdatePublicKey);
  auto publicKey = publicKeyOf(kPrivateKey);
  ASSERT_OK(publicKey);
  EXPECT_EQ(*publicKey, build::kUpdatePublicKey);
}

TEST_F(SignedBuildTest, ASignedArchiveIsInstalled) {
  const std::string game = archive("Game.app", "signed game");
  server_.serve("/Game.zip", game);
  publish(R"("CurrentSignature": ")" + sign(game) + "\"");

  auto r = app().CheckUpdates();
  ASSERT_OK(r);
  EXPECT_EQ(readFile(folder_ / "base/Game.app/Contents/MacOS/game"), "signed game");
  EXPECT_EQ(readFile(folder_ / "base/version.txt"), "2.0.0");
  EXPECT_EQ(events_.names().back(), "updates_done");
}

TEST_F(SignedBuildTest, AnUnsignedOrTamperedArchiveIsRefusedAndTheNextStartTriesAgain) {
  const std::string game = archive("Game.app", "signed game");
  const std::string signature = sign(game);
  struct Case {
    const char* name;
    std::string served, members, error;
  } cases[] = {
      {"no signature", game, R"("CurrentMD5": "")", "archive has no signature"},
      {"empty signature", game, R"("CurrentSignature": "")", "archive has no signature"},
      {"tampered archive", archive("Game.app", "tampered game"),
       R"("CurrentSignature": ")" + signature + "\"", "archive signature does not verify"},
      {"signature of the launcher member", game, R"("LoaderSignature": ")" + signature + "\"",
       "archive has no signature"},
      {"signature as a number", game, R"("CurrentSignature": 7)",
       "\"MacOSX.CurrentSignature\": expected a string, found a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(folder_ / "base/Old.app/Contents/MacOS/game", "old game");
    writeFile(folder_ / "base/version.txt", "1.0.0");
    server_.serve("/Game.zip", c.served);
    publish(c.members);

    auto r = app().CheckUpdates();
    ASSERT_THAT(r, HasErrorMessage(c.error));
    Names names = events_.names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "updates_done"), 0);
    EXPECT_EQ(readFile(folder_ / "base/version.txt"), "1.0.0");
    if (std::string(c.name) != "signature as a number") {
      // Nothing unpacked, the refused archive gone, the old game removed
      // before the download as always.
      EXPECT_EQ(entries(), Names{folder_ / "base/version.txt"});
    }
  }

  server_.serve("/Game.zip", game);
  publish(R"("CurrentSignature": ")" + signature + "\"");
  auto r = app().CheckUpdates();
  ASSERT_OK(r);
  EXPECT_EQ(readFile(folder_ / "base/Game.app/Contents/MacOS/game"), "signed game");
}

TEST_F(SignedBuildTest, ARefusedLauncherArchiveLeavesTheLauncherInPlace) {
  writeFile(folder_ / "Applications/Zentivarollo.app/Contents/MacOS/zentivarollo", "installed");
  const std::string launcher = archive("Zentivarollo.app", "new launcher");
  server_.serve("/Launcher.zip", launcher + "extra bytes");
  server_.serve("/jsonstatusV2.json",
                R"({"MacOSX": {"LoaderCurrentVersion": "1.0.8", "LoaderSignature": ")" +
                    sign(launcher) + R"(", "LoaderDownloadFileLoader": ")" +
                    server_.url("/Launcher.zip") + "\"}}",
                200, "application/json");

  auto r = app().CheckUpdates();
  ASSERT_THAT(r, HasErrorMessage("archive signature does not verify"));
  EXPECT_EQ(readFile(folder_ / "Applications/Zentivarollo.app/Contents/MacOS/zentivarollo"),
            "installed");
  EXPECT_TRUE(entries().empty());
}

}  // namespace
}  // namespace zv
