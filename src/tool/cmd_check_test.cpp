// check against a local HTTPS server: releases that work, and releases that
// would fail in the field.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/archive_host.h"
#include "support/https_server.h"
#include "support/result_matchers.h"
#include "support/temp_folder.h"
#include "support/zip_builder.h"
#include "tool/commands.h"
#include "update/archive_signature.h"

namespace zv::tool {
namespace {

using zv::testing::readFile;
using zv::testing::unixEntry;
using zv::testing::writeFile;

struct Outcome {
  int status;
  std::string out, err;
};

class CheckCommandTest : public ::testing::Test {
 protected:
  CheckCommandTest() {
    // The scratch folders of --download go here, to be seen gone afterwards.
    EXPECT_TRUE(makeFolder(folder_ / "tmp", 0755));
    // Keeps any earlier TMPDIR so the destructor can put it back; when getenv gives nullptr,
    // oldTmp_ stays empty and the destructor unsets the variable instead.
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) oldTmp_ = old;
    ::setenv("TMPDIR", (folder_ / "tmp").c_str(), 1);
    // A fresh key pair for each test: pem_ signs archives in sign, and publicKey_ is what tests
    // pass to --public-key, so a signature made here verifies only under that key.
    auto key = makeSigningKey();
    EXPECT_OK(key);
    pem_ = key->privateKeyPem;
    publicKey_ = key->publicKey;
  }
  // Puts TMPDIR back as it was before the test, so later tests and the process see the old value,
  // or no value.
  ~CheckCommandTest() override {
    if (oldTmp_) {
      ::setenv("TMPDIR", oldTmp_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  // Runs "check" on this server's status document with the given options, an empty standard input
  // and captured output streams. Whatever the outcome, it also expects the tmp folder to be empty,
  // since TMPDIR points there.
  Outcome check(Args words) {
    words.insert(words.begin(), {"check", server_.url("/jsonstatusV2.json")});
    std::istringstream in;
    std::ostringstream out, err;
    int status = runTool(words, {in, out, err});
    // A failed listing also counts as a failure here, because `left` must both exist and be empty.
    auto left = listMatching(folder_ / "tmp/*");
    EXPECT_TRUE(left && left->empty()) << "scratch folders left behind";
    return {status, out.str(), err.str()};
  }

  // Each call rewrites the same fixture.zip, so the returned bytes are the only copy that lasts.
  std::string zip(const std::vector<testing::ZipEntry>& entries) {
    testing::writeZip(folder_ / "fixture.zip", entries);
    return readFile(folder_ / "fixture.zip");
  }
  // A two-entry bundle: the folder and an executable at Contents/MacOS/run. The modes carry the
  // Unix type bits, 040755 for a folder and 0100755 for an executable file. check later reports 4
  // entries for it, which counts the Contents and MacOS folders along the path.
  std::string bundle(const std::string& name, const std::string& content) {
    return zip({unixEntry(name + "/", "", 040755),
                unixEntry(name + "/Contents/MacOS/run", content, 0100755)});
  }
  // A launcher bundle with an Info.plist. Its 5 unpacked entries are the top folder, Contents,
  // Info.plist, MacOS and run, and its bytes are the 8 of "launcher" plus the plist's length.
  std::string launcherBundle(const std::string& plist) {
    return zip({unixEntry("Zentivarollo.app/", "", 040755),
                unixEntry("Zentivarollo.app/Contents/Info.plist", plist, 0100644),
                unixEntry("Zentivarollo.app/Contents/MacOS/run", "launcher", 0100755)});
  }
  // The smallest XML plist that carries only CFBundleShortVersionString, which check compares with
  // LoaderCurrentVersion.
  static std::string infoPlist(const std::string& version) {
    return "<plist version=\"1.0\"><dict><key>CFBundleShortVersionString</key><string>" + version +
           "</string></dict></plist>";
  }
  // Signs through a file because signArchive takes a path. After a failed EXPECT_OK the test goes
  // on with an empty signature.
  std::string sign(const std::string& bytes) {
    writeFile(folder_ / "to-sign", bytes);
    auto s = signArchive(folder_ / "to-sign", pem_);
    EXPECT_OK(s);
    return s.value_or("");
  }
  // `members` is a comma-separated run of JSON members without braces; it becomes the body of the
  // "MacOSX" object.
  void publish(const std::string& members) {
    server_.serve("/jsonstatusV2.json", R"({"MacOSX": {)" + members + "}}", 200,
                  "application/json");
  }
  // A release of a game at /Game.zip and a launcher at /Launcher.zip, each
  // signed as served unless a signature is given.
  void release(const std::string& game, const std::string& launcher,
               std::optional<std::string> gameSignature = std::nullopt) {
    // The argument of value_or is evaluated before the call, so sign(game) runs even when a
    // signature is given; it only rewrites the to-sign scratch file.
    server_.serve("/Game.zip", game);
    server_.serve("/Launcher.zip", launcher);
    // LoaderCurrentVersion is "1.0.7", so a launcher plist must say 1.0.7 to pass.
    publish(R"("CurrentVersion": "2.0.0", "LoaderCurrentVersion": "1.0.7",)"
            R"("LoaderDownloadFileApp": ")" +
            server_.url("/Game.zip") + R"(", "CurrentSignature": ")" +
            gameSignature.value_or(sign(game)) + R"(", "LoaderDownloadFileLoader": ")" +
            server_.url("/Launcher.zip") + R"(", "LoaderSignature": ")" + sign(launcher) + "\"");
  }

  // folder_ is declared first, so it exists before the constructor body makes folder_/tmp. It is
  // also destroyed after server_.
  testing::TempFolder folder_;
  testing::HttpsServer server_;
  std::optional<std::string> oldTmp_;
  std::string pem_, publicKey_;
};

// The test server answers ranges but names no version of its files.
const std::string kNoResume =
    "  Accept-Ranges \"bytes\", no ETag, no Last-Modified\n"
    "  warning: a broken download starts over: players cannot resume it (the server needs "
    "\"Accept-Ranges: bytes\" and a strong ETag or a Last-Modified date)\n";

// A full report needs a key to verify signatures, --download to fetch and unpack both archives,
// and a recorded version, which adds the "recorded version" line.
TEST_F(CheckCommandTest, AGoodSignedReleaseIsReportedInFull) {
  const std::string game = bundle("Game.app", "game!");
  const std::string launcher = launcherBundle(infoPlist("1.0.7"));
  release(game, launcher);

  Outcome o = check({"--public-key", publicKey_, "--download", "--version-file", "1.9.0"});
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(o.err, "");
  const std::string g = server_.url("/Game.zip"), l = server_.url("/Launcher.zip");
  // Decimal sizes, as the HEAD and "downloaded" lines print them.
  const std::string sizeOf[2] = {std::to_string(game.size()), std::to_string(launcher.size())};
  std::istringstream lines(o.out);
  std::string first;
  std::getline(lines, first);
  EXPECT_EQ(first, "status " + server_.url("/jsonstatusV2.json"));
  std::string section;
  std::getline(lines, section);
  // The second line echoes the MacOSX section as compact JSON. rfind(…, 0) == 0 tests only that
  // the line starts this way, and the next check finds the game's signature inside it.
  EXPECT_EQ(section.rfind("MacOSX {\"CurrentVersion\":\"2.0.0\"", 0), 0u) << section;
  EXPECT_NE(section.find("\"CurrentSignature\":\"" + sign(game) + "\""), std::string::npos);
  // Everything after the section line is compared as one string, so any extra, missing or
  // reordered line fails.
  std::string rest((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
  EXPECT_EQ(rest, "fresh install: 5 update-game " + g +
                      "\n"
                      "recorded version \"1.9.0\", game present: 7 update-game " +
                      g + "\ngame archive " + g + "\n  HEAD 200, final URL " + g + ", size " +
                      sizeOf[0] + "\n" + kNoResume + "  downloaded " + sizeOf[0] +
                      " bytes\n  signature verifies\n  unpacked 4 entries, 5 bytes\n"
                      "launcher archive " +
                      l + "\n  HEAD 200, final URL " + l + ", size " + sizeOf[1] + "\n" +
                      kNoResume + "  downloaded " + sizeOf[1] +
                      " bytes\n  signature verifies\n  unpacked 5 entries, " +
                      std::to_string(8 + infoPlist("1.0.7").size()) +
                      " bytes\n  Info.plist version 1.0.7\n"
                      "ok: a launcher in the field would succeed\n");
}

// Each case sets up the server, runs check with --public-key appended, and must exit 1 with every
// listed fragment in the output. The cases share one server, so a case replaces the paths it
// serves. Cases without --download stop at the HEAD stage.
TEST_F(CheckCommandTest, BrokenReleasesFailWithTheReason) {
  const std::string game = bundle("Game.app", "game!");
  const std::string launcher = launcherBundle(infoPlist("1.0.7"));
  const std::string html = "<html>Not Found</html>";
  struct Case {
    const char* name;
    std::function<void()> setUp;
    Args options;
    std::vector<std::string> reported;
  } cases[] = {
      {"archive URL not found",
       [&] {
         release(game, launcher);
         // release is called first so the status document names /Game.zip; then a 404 replaces the
         // archive. The "size 22" in the report is the length of `html`.
         server_.serve("/Game.zip", html, 404, "text/html");
       },
       {},
       {"  HEAD 404, final URL " + server_.url("/Game.zip") + ", size 22\n",
        "  error: HEAD answered 404\n"}},
      {"archive that does not unpack",
       [&] { release(html, launcher); },
       {"--download"},
       {"  signature verifies\n  unpacked 0 entries, 0 bytes\n  error: Not a zip archive\n"}},
      {"archive whose entry climbs out",
       [&] { release(zip({unixEntry("../escaped", "x", 0100644)}), launcher); },
       {"--download"},
       {"  error: entry outside the target folder: ../escaped\n"}},
      {"bad signature",
       [&] { release(game, launcher, sign(launcher)); },
       {"--download"},
       {"  error: archive signature does not verify\nlauncher archive"}},
      {"no signature",
       [&] { release(game, launcher, ""); },
       {},
       {"  error: archive has no signature\n"}},
      {"no Content-Length",
       [&] {
         release(game, launcher);
         // HEAD now answers without a Content-Length, which check reports as "size unknown" and
         // then as an error.
         server_.serveWithHeadLength("/Launcher.zip", launcher, std::nullopt);
       },
       {},
       {", size unknown\n  error: Content-Length \"\" is not a number\n"}},
      {"launcher archive without the launcher",
       [&] { release(game, bundle("Other.app", "x")); },
       {"--download"},
       {"  error: no \"Zentivarollo.app\" at the top of the archive\n"}},
      {"launcher bundle of another version than announced",
       [&] { release(game, launcherBundle(infoPlist("1.0.6"))); },
       {"--download"},
       {"  Info.plist version 1.0.6\n  error: the launcher bundle's Info.plist has version "
        "\"1.0.6\", not \"1.0.7\" (\"LoaderCurrentVersion\")\n"}},
      {"launcher bundle with a binary Info.plist",
       [&] { release(game, launcherBundle("bplist00")); },
       {"--download"},
       {"  error: Info.plist is a binary property list; only the XML form is read"}},
      {"launcher bundle without its Info.plist",
       [&] { release(game, bundle("Zentivarollo.app", "launcher")); },
       {"--download"},
       {"  error: launcher bundle without its Info.plist: "}},
      {"game archive without a bundle",
       [&] { release(zip({unixEntry("readme.txt", "hi", 0100644)}), launcher); },
       {"--download"},
       {"  unpacked 1 entries, 2 bytes\n  error: no \"*.app\" at the top of the archive\n"}},
      {"unreachable archive host",
       [&] { publish(R"("LoaderDownloadFileApp": "https://127.0.0.1:1/Game.zip")"); },
       {},
       {"game archive https://127.0.0.1:1/Game.zip\n  error: "}},
      {"launcher version without a launcher archive",
       [&] { publish(R"("LoaderCurrentVersion": "1.0.8")"); },
       {},
       {"fresh install: 2 error archive URL \"\" names no file\n",
        "launcher archive \n  error: LoaderDownloadFileLoader is empty\n"}},
      {"game archive named like the version record",
       [&] {
         // No archive is fetched here: the name alone is rejected, before any download.
         server_.serve("/version.txt", game);
         publish(R"("LoaderDownloadFileApp": ")" + server_.url("/version.txt") +
                 R"(", "CurrentSignature": ")" + sign(game) + "\"");
       },
       {},
       {"fresh install: 5 error archive name \"version.txt\" would replace the version "
        "record\n"}},
      // Every fresh install would record it, and then stop at every start.
      {"game version that is not a version",
       [&] {
         server_.serve("/Game.zip", game);
         publish(R"("CurrentVersion": "2.0", "LoaderDownloadFileApp": ")" +
                 server_.url("/Game.zip") + R"(", "CurrentSignature": ")" + sign(game) + "\"");
       },
       {},
       {"fresh install: 5 error CurrentVersion \"2.0\" is not a valid version: missing patch "
        "number in \"2.0\"\n"}},
      {"launcher version that is not a version",
       [&] { publish(R"("LoaderCurrentVersion": "v1.0.8")"); },
       {},
       {"fresh install: 1 error invalid major number \"v1\"\n"}},
  };
  // SCOPED_TRACE names the failing case. The options are copied because `c` is const, and the key
  // goes after the case's own options.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp();
    Args options = c.options;
    options.insert(options.end(), {"--public-key", publicKey_});
    Outcome o = check(options);
    EXPECT_EQ(o.status, 1) << o.out;
    for (const auto& text : c.reported) {
      EXPECT_NE(o.out.find(text), std::string::npos) << "wanted: " << text << "\nout:\n" << o.out;
    }
    // Every case, whatever its reason, must end with the failing verdict line.
    EXPECT_NE(o.out.find(": a launcher in the field would fail\n"), std::string::npos) << o.out;
  }
}

// The archive is reached through two redirects to /cdn/Game.zip, and HEAD must report that final
// URL. With no --public-key, nothing about signatures may appear, even though CurrentSignature is
// a number rather than a string.
TEST_F(CheckCommandTest, WithoutAKeyAnUnsignedReleaseIsFineAndRedirectsAreFollowed) {
  const std::string game = bundle("Game.app", "game!");
  server_.serve("/cdn/Game.zip", game);
  server_.redirectChain("/Game.zip", 2, "/cdn/Game.zip");
  // Signature members mean nothing to a launcher without a key.
  publish(R"("CurrentSignature": 5, "LoaderDownloadFileApp": ")" + server_.url("/Game.zip") + "\"");
  // --download proves the followed URL is also fetched and unpacked, giving 4 entries and the 5
  // bytes of "game!".
  Outcome o = check({"--download"});
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("  HEAD 200, final URL " + server_.url("/cdn/Game.zip") + ", size " +
                       std::to_string(game.size()) + "\n"),
            std::string::npos)
      << o.out;
  EXPECT_EQ(o.out.find("signature"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("  unpacked 4 entries, 5 bytes\n"), std::string::npos) << o.out;
}

TEST_F(CheckCommandTest, AnUnreadableStatusDocumentOrABadKeyFails) {
  // A 502 with an HTML body cannot be read as JSON, so the error goes to standard error and starts
  // with the parse position.
  server_.serve("/jsonstatusV2.json", "<html>502 Bad Gateway</html>", 502, "text/html");
  Outcome o = check({});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err.rfind("error: parse error at line 1", 0), 0u) << o.err;

  // The key decodes to 5 bytes and the tool wants 32, so it stops with this exact message.
  Outcome badKey = check({"--public-key", "c2hvcnQ="});
  EXPECT_EQ(badKey.status, 1);
  EXPECT_EQ(badKey.err, "error: public key: 5 bytes, want 32\n");
}

// A publisher sees whether players can resume a broken download: only a
// server that answers ranges for a version it names lets them. The download
// itself is the launcher's, retries included.
TEST_F(CheckCommandTest, SaysWhetherABrokenDownloadResumes) {
  // The host drops the connection halfway through the game archive. With validators, the second
  // request must start at the drop point, size/2; without them, it must start again at 0. Either
  // way the download completes and check exits 0.
  const std::string game = bundle("Game.app", "game!");
  for (bool validators : {true, false}) {
    SCOPED_TRACE(validators ? "ETag and Last-Modified" : "neither");
    testing::ArchiveHost host(game, {{testing::Fault::kDrop, game.size() / 2}},
                              {.validators = validators});
    publish(R"("CurrentVersion": "2.0.0", "LoaderDownloadFileApp": ")" + host.url() + "\"");
    Outcome o = check({"--public-key", "", "--download"});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    if (validators) {
      // The ETag is printed quoted, and its own quotes are escaped inside.
      EXPECT_NE(o.out.find("  Accept-Ranges \"bytes\", ETag \"\\\"v1\\\"\", Last-Modified "
                           "\"Tue, 15 Dec 2026 10:00:01 GMT\"\n  a broken download resumes\n"),
                std::string::npos)
          << o.out;
      EXPECT_EQ(host.rangeStarts(), (std::vector<std::size_t>{0, game.size() / 2}));
    } else {
      EXPECT_NE(o.out.find("  warning: a broken download starts over"), std::string::npos) << o.out;
      EXPECT_EQ(host.rangeStarts(), (std::vector<std::size_t>{0, 0}));
    }
    EXPECT_NE(o.out.find("  downloaded " + std::to_string(game.size()) + " bytes\n"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace zv::tool
