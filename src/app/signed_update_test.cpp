// Update archives in a launcher built with an update public key: only an
// archive signed with the matching private key is unpacked.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "support/result_matchers.h"
#include "support/temp_folder.h"
#include "support/update_folders.h"
#include "update/archive_signature.h"

namespace zv {
namespace {

using testing::HasErrorMessage;
using testing::readFile;
using testing::writeFile;

class SignedUpdateTest : public testing::UpdateFolders {
 protected:
  // The launcher with `publicKey` built in; empty for the default build.
  App& app(const std::string& publicKey) {
    AppSettings s = settings();
    s.launcherVersion = "1.0.7";
    s.updatePublicKey = publicKey;
    app_ = std::make_unique<App>(s);
    (void)app_->InitRuntime(shell::Runtime{&events_});
    return *app_;
  }

  std::string signatureOf(const std::string& bytes, const SigningKey& key) {
    writeFile(root_ / "to-sign.zip", bytes);
    auto signature = signArchive(root_ / "to-sign.zip", key.privateKeyPem);
    EXPECT_OK(signature);
    return signature.value_or("");
  }

  std::unique_ptr<App> app_;
};

TEST_F(SignedUpdateTest, OnlyAnArchiveSignedWithTheBuiltInKeyIsUnpacked) {
  auto key = makeSigningKey();
  auto other = makeSigningKey();
  ASSERT_TRUE(key && other);
  const std::string archive = bundleArchive("New.app", "signed build");
  const std::string signature = signatureOf(archive, *key);
  // Another archive that unpacks just as well, served under the signature:
  // as a compromised server or anyone in between could.
  const std::string tampered = bundleArchive("New.app", "malicious build");
  struct Case {
    const char* name;
    std::string served, signature, error;
  } cases[] = {
      {"signed", archive, signature, ""},
      {"tampered", tampered, signature, "archive signature does not verify"},
      {"unsigned", archive, "", "archive has no signature"},
      {"signed with another key", archive, signatureOf(archive, *other),
       "archive signature does not verify"},
      {"signature of another archive", archive,
       signatureOf(bundleArchive("New.app", "older build"), *key),
       "archive signature does not verify"},
      {"malformed signature", archive, signature.substr(0, 86),
       "archive signature: base64 text of 86 characters is not a multiple of 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(removeAll(base_));
    writeFile(base_ + "/Old.app/run", "old build");
    server_.serve("/dl/game.zip", c.served);

    auto r = app(key->publicKey).updateGame(server_.url("/dl/game.zip"), c.signature);
    if (c.error.empty()) {
      ASSERT_OK(r);
      EXPECT_EQ(readFile(base_ + "/New.app/Contents/MacOS/run"), "signed build");
    } else {
      ASSERT_THAT(r, HasErrorMessage(c.error));
      // The old game went before the download, as always, so the next start
      // tries again; nothing of the refused archive is unpacked or kept.
      EXPECT_TRUE(entriesOf(base_ + "/*").empty());
    }
    EXPECT_EQ(server_.requests(),
              (std::vector<std::string>{"HEAD /dl/game.zip", "GET /dl/game.zip"}));
    server_.clearRequests();
  }
}

TEST_F(SignedUpdateTest, ARefusedLauncherArchiveLeavesTheInstalledLauncherAlone) {
  auto key = makeSigningKey();
  ASSERT_OK(key);
  const std::string archive = bundleArchive("Zentivarollo.app", "new launcher");
  const std::string signature = signatureOf(archive, *key);
  writeFile(apps_ + "/Zentivarollo.app/Contents/MacOS/run", "installed launcher");

  server_.serve("/dl/launcher.zip", archive + "appended");
  auto r = app(key->publicKey).updateLauncher(server_.url("/dl/launcher.zip"), signature);
  ASSERT_THAT(r, HasErrorMessage("archive signature does not verify"));
  EXPECT_EQ(readFile(apps_ + "/Zentivarollo.app/Contents/MacOS/run"), "installed launcher");
  EXPECT_TRUE(entriesOf(base_ + "/*").empty());

  server_.serve("/dl/launcher.zip", archive);
  r = app(key->publicKey).updateLauncher(server_.url("/dl/launcher.zip"), signature);
  ASSERT_OK(r);
  EXPECT_EQ(readFile(apps_ + "/Zentivarollo.app/Contents/MacOS/run"), "new launcher");
}

TEST_F(SignedUpdateTest, WithoutABuiltInKeySignaturesAreNotLookedAt) {
  const std::string archive = bundleArchive("New.app", "build");
  server_.serve("/dl/game.zip", archive);
  for (const std::string& signature : {std::string(), std::string("not base64 at all")}) {
    SCOPED_TRACE(signature);
    auto r = app("").updateGame(server_.url("/dl/game.zip"), signature);
    ASSERT_OK(r);
    EXPECT_EQ(readFile(base_ + "/New.app/Contents/MacOS/run"), "build");
  }
}

// A launcher without a key reads the signature members as any unknown
// member, whatever they hold, and installs as it always has.
TEST_F(SignedUpdateTest, TheDefaultBuildSkipsSignatureMembersInTheDocument) {
  server_.serve("/dl/game.zip", bundleArchive("New.app", "build"));
  server_.serve("/jsonstatusV2.json",
                R"({"MacOSX": {"CurrentVersion": "2.0.0", "CurrentSignature": 5,
                    "LoaderSignature": {"not": ["a", "string"]}, "LoaderDownloadFileApp": ")" +
                    server_.url("/dl/game.zip") + "\"}}",
                200, "application/json");
  AppSettings s = testing::settingsFor(base_, apps_);
  s.launcherVersion = "1.0.7";
  s.statusURL = server_.url("/jsonstatusV2.json");
  App plain(s);
  auto r = plain.CheckUpdates();
  ASSERT_OK(r);
  EXPECT_EQ(readFile(base_ + "/New.app/Contents/MacOS/run"), "build");
  EXPECT_EQ(readFile(base_ + "/version.txt"), "2.0.0");
}

}  // namespace
}  // namespace zv
