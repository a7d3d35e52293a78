// publish on status document files: releases entered with everything else
// kept, and releases refused before the document is touched.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "status/status_document.h"
#include "support/result_matchers.h"
#include "support/temp_folder.h"
#include "support/tool_run.h"
#include "support/zip_builder.h"
#include "update/archive_signature.h"

namespace zv::tool {
namespace {

using testing::invokeTool;
using testing::readFile;
using testing::ToolRun;
using testing::unixEntry;
using testing::writeFile;

std::string md5Of(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr), 1);
  std::string hex;
  char two[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

std::string infoPlist(const std::string& version) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
         "\t<key>CFBundleShortVersionString</key>\n\t<string>" +
         version + "</string>\n</dict>\n</plist>\n";
}

constexpr char kStatus[] = R"({
  "Windows": {"CurrentVersion": "2.0.0", "Build": 18446744073709551616},
  "MacOSX": {
    "CurrentVersion": "1.9.0",
    "LoaderCurrentVersion": "1.0.7",
    "Channel": "stable \u2014 \"main\"",
    "LoaderDownloadFileApp": "https://updates.example/Game-1.9.0.zip"
  },
  "Linux": {"Ratio": 0.10}
}
)";

class PublishTest : public ::testing::Test {
 protected:
  PublishTest() {
    writeFile(status_, kStatus, 0640);
    testing::writeZip(game_,
                      {unixEntry("Zentivarollo Game.app/", "", 040755),
                       unixEntry("Zentivarollo Game.app/Contents/MacOS/run", "go", 0100755)});
    launcherArchive(infoPlist("1.0.8"));
  }
  void launcherArchive(const std::string& plist, const std::string& top = "Zentivarollo.app") {
    testing::writeZip(launcher_, {unixEntry(top + "/", "", 040755),
                                  unixEntry(top + "/Contents/Info.plist", plist, 0100644),
                                  unixEntry(top + "/Contents/MacOS/run", "l", 0100755)});
  }
  ToolRun publish(tool::Args words) {
    words.insert(words.begin(), {"publish", status_});
    return invokeTool(words);
  }
  tool::Args game(const std::string& version = "2.0.0") {
    return {"--game", version, "https://updates.example/Game-2.0.0.zip", game_};
  }
  tool::Args launcher(const std::string& version = "1.0.8") {
    return {"--launcher", version, "https://updates.example/Launcher.zip", launcher_};
  }
  std::vector<std::string> folder() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder_ / "site")) {
      names.push_back(e.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempFolder folder_;
  std::string status_ = folder_ / "site/jsonstatusV2.json";
  std::string game_ = folder_ / "Game-2.0.0.zip";
  std::string launcher_ = folder_ / "Launcher.zip";
};

TEST_F(PublishTest, EntersAReleaseAndKeepsEveryOtherMemberAsItWas) {
  tool::Args words = game();
  for (const auto& w : launcher()) words.push_back(w);
  ToolRun r = publish(words);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string md5 = md5Of(readFile(game_));
  EXPECT_EQ(readFile(status_), R"({
  "Windows": {"CurrentVersion": "2.0.0", "Build": 18446744073709551616},
  "MacOSX": {
    "CurrentVersion": "2.0.0",
    "LoaderCurrentVersion": "1.0.8",
    "Channel": "stable \u2014 \"main\"",
    "LoaderDownloadFileApp": "https://updates.example/Game-2.0.0.zip",
    "CurrentMD5": ")" + md5 + R"(",
    "LoaderDownloadFileLoader": "https://updates.example/Launcher.zip"
  },
  "Linux": {"Ratio": 0.10}
}
)");
  struct stat st;
  ASSERT_EQ(::stat(status_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the document keeps its mode";
  EXPECT_EQ(folder(), std::vector<std::string>{"jsonstatusV2.json"});
  EXPECT_EQ(r.out, "wrote " + status_ + "\nMacOSX {\"CurrentVersion\":\"2.0.0\",\"CurrentMD5\":\"" +
                       md5 +
                       "\",\"LoaderCurrentVersion\":\"1.0.8\",\"LoaderDownloadFileApp\":"
                       "\"https://updates.example/Game-2.0.0.zip\",\"LoaderDownloadFileLoader\":"
                       "\"https://updates.example/Launcher.zip\"}\n"
                       "fresh install: 2 update-launcher https://updates.example/Launcher.zip\n"
                       "recorded version \"1.9.0\", game present: 2 update-launcher "
                       "https://updates.example/Launcher.zip\n"
                       "recorded version \"2.0.0\", game present: 2 update-launcher "
                       "https://updates.example/Launcher.zip\n");

  // The game alone: a launcher of this build then updates the game.
  ASSERT_EQ(publish(launcher("1.0.7")).status, 1);  // the bundle says 1.0.8
  launcherArchive(infoPlist("1.0.7"));
  ToolRun back = publish(launcher("1.0.7"));
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_NE(back.out.find("\nrecorded version \"2.0.0\", game present: 9 nothing\n"),
            std::string::npos)
      << back.out;
}

// A document published through a link (a release folder, a link beside the
// served name) is written where the link leads, which is what the server
// hands out; the link stays a link.
TEST_F(PublishTest, AStatusThatIsALinkIsWrittenWhereItLeads) {
  const std::string served = folder_ / "site/releases/status-2.json";
  writeFile(served, kStatus, 0640);
  ASSERT_EQ(::unlink(status_.c_str()), 0);
  ASSERT_EQ(::symlink("releases/status-2.json", status_.c_str()), 0);

  ToolRun r = publish(game());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
            "wrote " + served + " (the target of the link " + status_ + ")\n");
  struct stat st;
  ASSERT_EQ(::lstat(status_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
  EXPECT_NE(readFile(served).find(R"("CurrentVersion": "2.0.0")"), std::string::npos);
  EXPECT_EQ(testing::modeOf(served), 0640u);
}

TEST_F(PublishTest, SignsEachArchiveWithTheKey) {
  auto key = makeSigningKey();
  ASSERT_OK(key);
  writeFile(folder_ / "release.key", key->privateKeyPem, 0600);
  tool::Args words = game();
  for (const auto& w : launcher()) words.push_back(w);
  words.insert(words.end(), {"--key", folder_ / "release.key"});
  ToolRun r = publish(words);
  ASSERT_EQ(r.status, 0) << r.err;
  auto doc = readStatusDocument(readFile(status_), {.signatures = true});
  ASSERT_OK(doc);
  EXPECT_TRUE(verifyArchiveSignature(game_, doc->MacOSX.CurrentSignature, key->publicKey));
  EXPECT_TRUE(verifyArchiveSignature(launcher_, doc->MacOSX.LoaderSignature, key->publicKey));

  // A signed document takes no unsigned archive: its old signature would fail.
  ToolRun unsigned_ = publish(game("2.0.1"));
  EXPECT_EQ(unsigned_.status, 1);
  EXPECT_EQ(unsigned_.err,
            "error: the document signs the game archive (\"CurrentSignature\"): sign the new one "
            "with --key KEYFILE\n");
}

TEST_F(PublishTest, RefusesAReleaseLaunchersWouldFailOnAndLeavesTheDocument) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
    tool::Args words;
    std::string error;
  } cases[] = {
      {"a game version that is not one", [] {}, game("v2.0.0"),
       "game version \"v2.0.0\": invalid major number \"v2\""},
      {"a launcher version that is not one", [] {}, launcher("1.0"), "launcher version \"1.0\": "},
      {"a URL whose archive the launcher refuses",
       [] {},
       {"--game", "2.0.0", "https://updates.example/version.txt", ""},
       "game URL: archive name \"version.txt\" would replace the version record"},
      {"a game archive with more than the bundle",
       [&] {
         testing::writeZip(game_, {unixEntry("Game.app/run", "x", 0100755),
                                   unixEntry("readme.txt", "x", 0100644)});
       },
       game(),
       "must hold one bundle at its top, a folder named *.app, but holds \"Game.app\", "
       "\"readme.txt\""},
      {"a game archive without a bundle",
       [&] { testing::writeZip(game_, {unixEntry("__MACOSX/._x", "x", 0100644)}); }, game(),
       "but holds nothing"},
      {"a launcher archive of another bundle",
       [&] { launcherArchive(infoPlist("1.0.8"), "Other.app"); }, launcher(),
       "must hold one bundle at its top, \"Zentivarollo.app\", but holds \"Other.app\""},
      {"a launcher bundle of another version", [&] { launcherArchive(infoPlist("1.0.7")); },
       launcher(), "the launcher bundle's Info.plist has version \"1.0.7\", not \"1.0.8\""},
      {"a binary Info.plist", [&] { launcherArchive("bplist00"); }, launcher(),
       "Info.plist is a binary property list"},
      {"no archive", [&] { std::filesystem::remove(game_); }, game(), "No such file or directory"},
      {"a document launchers cannot read",
       [&] { writeFile(status_, R"({"Linux": {"CurrentMD5": 5}})", 0640); }, game(),
       status_ + ": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp();
    std::string before = readFile(status_);
    ToolRun r = publish(c.words);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos)
        << "wanted: " << c.error << "\nerr: " << r.err;
    EXPECT_EQ(readFile(status_), before);
    EXPECT_EQ(folder(), std::vector<std::string>{"jsonstatusV2.json"});
    writeFile(status_, kStatus, 0640);
    testing::writeZip(game_, {unixEntry("Game.app/run", "go", 0100755)});
    launcherArchive(infoPlist("1.0.8"));
  }
  EXPECT_EQ(publish({}).status, 2) << "nothing to publish";
  EXPECT_EQ(publish({"--key", "k"}).status, 2);
}

}  // namespace
}  // namespace zv::tool
