// The update check against a local HTTPS status server, with real archives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "app/app.h"
#include "platform/file_system.h"
#include "support/fake_program.h"
#include "support/https_server.h"
#include "support/limited_child.h"
#include "support/recording_emitter.h"
#include "support/result_matchers.h"
#include "support/temp_folder.h"
#include "support/zip_builder.h"
#include "update/launcher_bundle.h"
#include "update/launcher_update_record.h"

namespace zv {
namespace {

using testing::FakeProgram;
using ::testing::HasSubstr;
using testing::HttpsServer;
using ::testing::Not;
using testing::RecordingEmitter;
using testing::ScopedPath;
using testing::TempFolder;
using testing::unixEntry;
using testing::zipBytes;
using zv::testing::HasErrorMessage;
using zv::testing::IsOk;
using Names = std::vector<std::string>;

// Pastes `members` raw into the MacOSX section, beside fixed Windows and Linux sections, so
// callers pass a comma-separated member list. For example, R"("CurrentVersion": "2.0.0")" becomes
// {"Windows": {"CurrentVersion": "9.9.9"}, "MacOSX": {"CurrentVersion": "2.0.0"}, "Linux": {}}.
std::string section(const std::string& members) {
  return R"({"Windows": {"CurrentVersion": "9.9.9"}, "MacOSX": {)" + members + R"(}, "Linux": {}})";
}

// Names without the per-second progress samples, whose number depends on timing.
Names withoutProgress(const Names& names) {
  // Keeps the order of every other event and drops each progress sample wherever it falls, so
  // expected lists can be compared exactly.
  Names out;
  for (const auto& n : names) {
    if (n != "download_progress") out.push_back(n);
  }
  return out;
}

// Each test gets its own temporary folder, local HTTPS server and event recorder. The settings
// point every path at that folder and the status URL at that server, so no test touches the real
// installation.
class UpdateCheckTest : public ::testing::Test {
 protected:
  // Both folders are created before any App exists; the results of mkdir are ignored.
  UpdateCheckTest() {
    settings_.basePath = folder_ / "base";
    settings_.applicationsFolder = folder_ / "Applications";
    settings_.launcherVersion = "1.0.7";
    settings_.statusURL = server_.url("/jsonstatusV2.json");
    // Lets the client accept the local server's certificate. Without it, every HTTPS request here
    // would fail before any update logic runs.
    settings_.extraCAFile = testing::kTestAuthority;
    ::mkdir(settings_.basePath.c_str(), 0755);
    ::mkdir(settings_.applicationsFolder.c_str(), 0755);
  }

  // Builds the App on first use only, wired to `events_`. Later calls in the same test return that
  // same instance, so changes to `settings_` after the first call do not reach it.
  App& app() {
    if (!app_) {
      app_ = std::make_unique<App>(settings_);
      (void)app_->InitRuntime(shell::Runtime{&events_});
    }
    return *app_;
  }
  // Replaces whatever the status path served before. The status parameter lets a test serve a
  // valid document under an error code, as ErrorStatusWithAValidDocumentIsUsed does with 503.
  void publish(const std::string& members, int status = 200) {
    server_.serve("/jsonstatusV2.json", section(members), status, "application/json");
  }
  // Holds a directory entry (mode 040755) and an executable regular file (mode 0100755) at
  // bundle/Contents/MacOS/game. This is the layout the tests read back after an install.
  std::string gameArchive(const std::string& bundle) {
    return zipBytes({unixEntry(bundle + "/", "", 040755),
                     unixEntry(bundle + "/Contents/MacOS/game", "#!/bin/sh\n", 0100755)});
  }
  // Plain concatenation: base("version.txt") is "<temp>/base/version.txt".
  std::string base(const std::string& name) const { return settings_.basePath + "/" + name; }

  TempFolder folder_;
  HttpsServer server_;
  RecordingEmitter events_;
  AppSettings settings_;
  // Declared last, so it is destroyed first, before the recorder and server the App was given.
  std::unique_ptr<App> app_;
};

// A first start has no version file and no game. Because LoaderCurrentVersion equals the
// launcher's own 1.0.7, the plan goes straight to the game.
TEST_F(UpdateCheckTest, FirstStartInstallsTheGameAndRecordsItsVersion) {
  server_.serve("/Game.zip", gameArchive("Zentivarollo.app"));
  publish(R"("CurrentVersion": "2.4.1", "LoaderCurrentVersion": "1.0.7",
             "LoaderDownloadFileApp": ")" +
          server_.url("/Game.zip") + "\"");

  auto r = app().CheckUpdates();
  ASSERT_OK(r);

  EXPECT_EQ(withoutProgress(events_.names()),
            (Names{"set_version", "pending_updates", "start_download", "download_complete",
                   "updates_done"}));
  // The first event carries the launcher version from the settings, not any version from the
  // document.
  EXPECT_EQ(events_.events().front().args, nlohmann::json::array({"1.0.7"}));
  EXPECT_EQ(testing::readFile(base("version.txt")), "2.4.1");
  struct stat st;
  EXPECT_EQ(::stat(base("Zentivarollo.app/Contents/MacOS/game").c_str(), &st), 0);
  // Only the unpacked bundle stays in the base folder; the downloaded archive is gone.
  EXPECT_NE(::stat(base("Game.zip").c_str(), &st), 0) << "the archive is removed afterwards";
}

// A launcher's own settings take the authority its build trusts to every
// request it makes.
TEST_F(UpdateCheckTest, TheProductSettingsCarryTheBuildsExtraAuthority) {
  // The document names no game archive, so the check ends after the status fetch. Its success
  // shows only that the fetch was accepted.
  publish(R"("LoaderCurrentVersion": "1.0.7")");
  // Only statusURL is overridden. The authority comes from productSettings, so the HTTPS fetch
  // from the local server succeeds only if those settings carry one that accepts its certificate.
  AppSettings s = productSettings(settings_.basePath);
  s.statusURL = settings_.statusURL;
  App launcher(s);
  auto r = launcher.CheckUpdates();
  ASSERT_OK(r);
}

TEST_F(UpdateCheckTest, UpToDateGameIsNotDownloaded) {
  testing::writeFile(base("version.txt"), "2.4.1");
  testing::writeFile(base("Zentivarollo.app/Contents/MacOS/game"), "old");
  server_.serve("/Game.zip", gameArchive("Zentivarollo.app"));
  // "2.4.1+build.7" counts as equal to the recorded "2.4.1": a build suffix does not trigger an
  // update.
  publish(R"("CurrentVersion": "2.4.1+build.7", "LoaderDownloadFileApp": ")" +
          server_.url("/Game.zip") + "\"");

  ASSERT_TRUE(app().CheckUpdates());
  EXPECT_EQ(events_.names(), (Names{"set_version", "updates_done"}));
  // Only the status document is fetched; not even a HEAD request goes to the archive.
  EXPECT_EQ(server_.requests(), (std::vector<std::string>{"GET /jsonstatusV2.json"}));
  EXPECT_EQ(testing::readFile(base("Zentivarollo.app/Contents/MacOS/game")), "old");
}

// The version file matches, but no bundle exists, so the local game counts as missing and is
// installed anyway.
TEST_F(UpdateCheckTest, RecordedVersionWithoutABundleUpdatesTheGame) {
  testing::writeFile(base("version.txt"), "2.4.1");
  server_.serve("/Game.zip", gameArchive("Other.app"));
  publish(R"("CurrentVersion": "2.4.1", "LoaderDownloadFileApp": ")" + server_.url("/Game.zip") +
          "\"");

  ASSERT_TRUE(app().CheckUpdates());
  EXPECT_EQ(withoutProgress(events_.names()).back(), "updates_done");
  auto game = app().CheckIfGameExists();
  ASSERT_OK(game);
  // The game is found under the bundle name the archive carried, not under a fixed name.
  EXPECT_EQ(*game, base("Other.app"));
}

// Each case gets a fresh base folder, App and recorder, so no state carries from one case to the
// next.
TEST_F(UpdateCheckTest, OutcomesThatStopAfterTheDecision) {
  struct Case {
    const char* name;
    std::string members;
    const char* versionFile;  // nullptr: none
    bool wantOk;
    Names wantEvents;
  };
  // Case one has no LoaderDownloadFileApp: the check succeeds but never reaches updates_done. Its
  // "1.0.7+mac" equals the launcher's 1.0.7. The other two fail at the decision, before
  // pending_updates. One fails on a "v" prefix; the other on a version file whose trailing line
  // end is not trimmed.
  const Case cases[] = {
      {"no game archive: success without updates_done",
       R"("CurrentVersion": "2.0.0", "LoaderCurrentVersion": "1.0.7+mac")",
       nullptr,
       true,
       {"set_version"}},
      {"malformed launcher version",
       R"("LoaderCurrentVersion": "v1.0.8",
          "LoaderDownloadFileApp": "https://127.0.0.1:1/Game.zip")",
       nullptr,
       false,
       {"set_version"}},
      {"version file with a line end",
       R"("CurrentVersion": "1.2.3",
          "LoaderDownloadFileApp": "https://127.0.0.1:1/Game.zip")",
       "1.2.3\n",
       false,
       {"set_version"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    AppSettings s = settings_;
    s.basePath = dir.path();
    if (c.versionFile) testing::writeFile(dir / "version.txt", c.versionFile);
    server_.serve("/jsonstatusV2.json", section(c.members), 200, "application/json");
    RecordingEmitter events;
    App app(s);
    (void)app.InitRuntime(shell::Runtime{&events});
    auto r = app.CheckUpdates();
    if (c.wantOk) {
      EXPECT_OK(r);
    } else {
      EXPECT_THAT(r, Not(IsOk()));
    }
    EXPECT_EQ(events.names(), c.wantEvents);
    // Neither success nor failure leaves a bundle in the case's base folder.
    EXPECT_FALSE(app.CheckIfGameExists()) << "nothing was installed";
  }
}

// On a fresh install nothing compares "CurrentVersion" with a record, but it
// becomes the record: one that is not a version would stop every later start.
TEST_F(UpdateCheckTest, AVersionThatCannotBeRecordedStopsTheCheckBeforeAnythingIsTouched) {
  // `named` is matched against the start of the error message. The NUL and the surrogate therefore
  // appear in the escaped form the message uses, not as the document spells them.
  struct Case {
    const char* name;
    std::string json;   // "CurrentVersion" as the document spells it
    std::string named;  // how the error begins to name it
  } cases[] = {
      {"leading v", R"("v2.0.0")", R"("v2.0.0")"},
      {"no patch number", R"("2.0")", R"("2.0")"},
      {"a NUL inside", R"("2.0.0\u0000")", R"("2.0.0\x00")"},
      {"a lone surrogate", R"("2.0.0-\ud800")", R"("2.0.0-\x)"},
      // Valid but for its length, which no record could be read back with.
      {"longer than any record", "\"2.4.1+" + std::string(70000, 'a') + "\"", R"("2.4.1+aaa)"},
  };
  // Served once for all cases. The cases expect it never to be requested.
  server_.serve("/Game.zip", gameArchive("New.app"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    AppSettings s = settings_;
    s.basePath = dir.path();
    // A game whose record was lost: the update would remove it first.
    testing::writeFile(dir / "Old.app/Contents/MacOS/game", "old");
    publish(R"("CurrentVersion": )" + c.json + R"(, "LoaderDownloadFileApp": ")" +
            server_.url("/Game.zip") + "\"");
    // Cleared per case, so the request check below sees only this case's traffic.
    server_.clearRequests();
    RecordingEmitter events;
    App app(s);
    (void)app.InitRuntime(shell::Runtime{&events});

    auto r = app.CheckUpdates();
    ASSERT_THAT(r, Not(IsOk()));
    // rfind with position 0 tests for a prefix: the message must start with "CurrentVersion "
    // followed by the quoted value.
    EXPECT_EQ(r.error().message.rfind("CurrentVersion " + c.named, 0), 0u) << r.error().message;
    EXPECT_NE(r.error().message.find(" is not a valid version: "), std::string::npos);
    EXPECT_EQ(events.names(), (Names{"set_version"}));
    // The check stops before any HEAD or GET of the archive, so the old game is never removed and
    // no record is written.
    EXPECT_EQ(server_.requests(), (std::vector<std::string>{"GET /jsonstatusV2.json"}));
    EXPECT_EQ(testing::readFile(dir / "Old.app/Contents/MacOS/game"), "old");
    EXPECT_FALSE(testing::present(dir / "version.txt"));
  }
}

// A record no version fits in, as an earlier launcher may have written it, is
// no record: the game is installed again and the record written anew,
// instead of every start failing on it.
TEST_F(UpdateCheckTest, ARecordThatCannotBeReadBackIsReplacedByAnUpdate) {
  // Same oversized form as the last case above. This time it sits in the version file rather than
  // in the document.
  testing::writeFile(base("version.txt"), "2.4.1+" + std::string(70000, 'a'));
  testing::writeFile(base("Old.app/Contents/MacOS/game"), "old");
  server_.serve("/Game.zip", gameArchive("New.app"));
  publish(R"("CurrentVersion": "2.4.1", "LoaderDownloadFileApp": ")" + server_.url("/Game.zip") +
          "\"");

  // The unreadable record counts as no record, so the game is updated. Afterwards the record holds
  // the short "2.4.1" and the game found is New.app.
  ASSERT_OK(app().CheckUpdates());
  EXPECT_EQ(withoutProgress(events_.names()).back(), "updates_done");
  EXPECT_EQ(testing::readFile(base("version.txt")), "2.4.1");
  auto game = app().CheckIfGameExists();
  ASSERT_OK(game);
  EXPECT_EQ(*game, base("New.app"));
}

// A launcher archive published as 1.0.8 that holds this 1.0.7 launcher again:
// the update was made once, so the restarted launcher goes on to the game.
// The record is about the bundle the update installed: a launcher installed
// there since, or a record that names no bundle, is updated again.
TEST_F(UpdateCheckTest, ALauncherUpdateAlreadyMadeGoesOnToTheGame) {
  // The bundle whose digest a matching record must carry. Its contents only need to differ from
  // any other bundle.
  const std::string installed = settings_.applicationsFolder + "/Zentivarollo.app";
  testing::writeFile(installed + "/Contents/MacOS/zentivarollo", "published 1.0.8, built 1.0.7",
                     0755);
  testing::writeFile(installed + "/Contents/Info.plist", "<plist/>");
  auto digest = launcherBundleDigest(installed);
  ASSERT_OK(digest);
  // An update counts as made only when all three fields match. Published must equal the document's
  // 1.0.8, over must equal this launcher's 1.0.7, and bundle must equal the installed digest. Any
  // one field differing sends the check to the launcher download.
  struct Case {
    const char* name;
    LauncherUpdate record;
    bool made;
  } cases[] = {
      {"the installed bundle", {"1.0.8", "1.0.7", *digest}, true},
      {"another bundle, since reinstalled", {"1.0.8", "1.0.7", std::string(64, '0')}, false},
      {"no bundle named", {"1.0.8", "1.0.7", ""}, false},
      {"another published version", {"1.0.9", "1.0.7", *digest}, false},
      {"over another launcher", {"1.0.8", "1.0.6", *digest}, false},
  };
  server_.serve("/Game.zip", gameArchive("Zentivarollo Game.app"));
  // Not served: an update tried stops at its download.
  server_.serve("/Launcher.zip", "", 404);
  publish(R"("CurrentVersion": "2.4.1", "LoaderCurrentVersion": "1.0.8",
             "LoaderDownloadFileLoader": ")" +
          server_.url("/Launcher.zip") + R"(", "LoaderDownloadFileApp": ")" +
          server_.url("/Game.zip") + "\"");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the record. Removing the version file means that, in the made case, the
    // game must be installed and recorded again.
    ASSERT_OK(recordLauncherUpdate(settings_.basePath, c.record));
    ASSERT_TRUE(removeAll(base("version.txt")));
    server_.clearRequests();
    RecordingEmitter events;
    App launcher(settings_);
    (void)launcher.InitRuntime(shell::Runtime{&events});

    auto r = launcher.CheckUpdates();
    if (c.made) {
      ASSERT_OK(r);
      EXPECT_EQ(withoutProgress(events.names()),
                (Names{"set_version", "pending_updates", "start_download", "download_complete",
                       "updates_done"}));
      // In the made case the launcher archive is never requested; the check goes straight to the
      // game.
      EXPECT_EQ(server_.requests(), (std::vector<std::string>{"GET /jsonstatusV2.json",
                                                              "HEAD /Game.zip", "GET /Game.zip"}));
      EXPECT_EQ(testing::readFile(base("version.txt")), "2.4.1");
    } else {
      EXPECT_THAT(r, Not(IsOk()));
      auto requests = server_.requests();
      // The failed launcher download is the last request, and the game was not touched before it.
      EXPECT_THAT(requests.back(), HasSubstr("/Launcher.zip"));
      EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                              [](const std::string& r) { return r.ends_with("/Game.zip"); }),
                0);
      EXPECT_FALSE(testing::present(base("version.txt")));
    }
  }
}

// A double start: the second check waits for the first and then finds the
// game it installed, instead of downloading and unpacking beside it.
TEST_F(UpdateCheckTest, TwoChecksAtOnceRunOneAfterTheOther) {
  // Served slowly, so the first check still holds the lock, mid-download, when the second one asks
  // for it.
  server_.serveSlow("/Game.zip", gameArchive("Zentivarollo Game.app"), 6,
                    std::chrono::milliseconds(250));
  publish(R"("CurrentVersion": "2.4.1", "LoaderDownloadFileApp": ")" + server_.url("/Game.zip") +
          "\"");
  RecordingEmitter events[2];
  // Two separate App instances with the same settings, as two launchers started together would be.
  // Both therefore contend for the same lock.
  auto check = [&](RecordingEmitter& e) {
    App launcher(settings_);
    (void)launcher.InitRuntime(shell::Runtime{&e});
    return launcher.CheckUpdates();
  };
  auto first = std::async(std::launch::async, check, std::ref(events[0]));
  auto second = std::async(std::launch::async, check, std::ref(events[1]));
  ASSERT_OK(first.get());
  ASSERT_OK(second.get());

  auto requests = server_.requests();
  // Exactly one download means the second check waited and then found the game current.
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "GET /Game.zip"), 1)
      << ::testing::PrintToString(requests);
  // Whichever came first installed the game; the other found it current.
  Names installed{"set_version", "pending_updates", "start_download", "download_complete",
                  "updates_done"};
  Names current{"set_version", "updates_done"};
  Names a = withoutProgress(events[0].names()), b = withoutProgress(events[1].names());
  EXPECT_TRUE((a == installed && b == current) || (a == current && b == installed))
      << ::testing::PrintToString(a) << " " << ::testing::PrintToString(b);
  EXPECT_EQ(testing::readFile(base("version.txt")), "2.4.1");
  // A single bundle in the base folder: the two checks did not unpack side by side.
  EXPECT_EQ(listMatching(base("*.app")).value_or(std::vector<std::string>{}),
            std::vector<std::string>{base("Zentivarollo Game.app")});
}

// Covers four failures: a fetch with nothing listening, an HTML error page, an empty body, and a
// plain-http URL. Each must fail the check with a message, after set_version only.
TEST_F(UpdateCheckTest, StatusFetchAndReadFailuresEmitNothingAfterSetVersion) {
  struct Case {
    const char* name;
    std::string statusUrl;
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"server down", "https://127.0.0.1:1/jsonstatusV2.json", "", 200},
      {"html error page", "", "<html><body>502 Bad Gateway</body></html>", 502},
      {"empty body", "", "", 200},
      {"plain http is refused", "http://127.0.0.1:1/jsonstatusV2.json", "", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppSettings s = settings_;
    // Only two cases point elsewhere. The others read the local server, which serves each case's
    // body and status.
    if (!c.statusUrl.empty()) s.statusURL = c.statusUrl;
    // Served for every case, but it matters only to the cases that keep the local status URL.
    server_.serve("/jsonstatusV2.json", c.body, c.status, "text/html");
    RecordingEmitter events;
    App app(s);
    (void)app.InitRuntime(shell::Runtime{&events});
    auto r = app.CheckUpdates();
    ASSERT_THAT(r, Not(IsOk()));
    EXPECT_FALSE(r.error().message.empty());
    EXPECT_EQ(events.names(), (Names{"set_version"}));
  }
}

// Once the document's first value is complete, the check goes on to the
// archive at once, whatever the status server does next.
TEST_F(UpdateCheckTest, StatusServerHoldingTheConnectionAfterTheDocumentDoesNotStopTheCheck) {
  // The server keeps the connection open after the document. The check must finish on the complete
  // document, not wait for the server to close.
  server_.serve("/Game.zip", gameArchive("Zentivarollo.app"));
  server_.serveThenHold("/jsonstatusV2.json",
                        section(R"("CurrentVersion": "2.4.1", "LoaderDownloadFileApp": ")" +
                                server_.url("/Game.zip") + "\""),
                        1000, std::chrono::seconds(30));

  auto r = app().CheckUpdates();
  ASSERT_OK(r);
  // Going on to HEAD and GET the archive shows the check finished reading the status document once
  // its first value was complete.
  EXPECT_EQ(server_.requests(), (std::vector<std::string>{"GET /jsonstatusV2.json",
                                                          "HEAD /Game.zip", "GET /Game.zip"}));
  EXPECT_EQ(testing::readFile(base("version.txt")), "2.4.1");
}

// After the document, the server sends spaces without end. The check must stop reading at the end
// of the first value.
TEST_F(UpdateCheckTest, EndlessTailAfterTheDocumentIsNotRead) {
  server_.serve("/Game.zip", gameArchive("Zentivarollo.app"));
  server_.serveThenEndless("/jsonstatusV2.json",
                           section(R"("CurrentVersion": "2.4.1", "LoaderDownloadFileApp": ")" +
                                   server_.url("/Game.zip") + "\""),
                           ' ');
#if defined(__SANITIZE_ADDRESS__)
  // A child forked beside the server's threads can stall in the sanitizer's
  // allocator; in-process, reading the tail would run on until the time-out.
  ASSERT_TRUE(app().CheckUpdates());
  // Under the address sanitizer, success alone is the evidence. A check that read the tail could
  // not return.
  EXPECT_EQ(testing::readFile(base("version.txt")), "2.4.1");
  return;
#endif
  // In a child with a cap on its memory: reading the tail would break the cap
  // within a second instead of running on.
  testing::ChildLimits limits;
  // An 8 MiB stack limit (8u << 20 = 8,388,608 bytes).
  limits.stackBytes = 8u << 20;
  // The child reports an empty string on success, the error message if the check fails, or a note
  // if the version was not recorded.
  auto outcome = testing::runInLimitedChild(
      [this]() -> std::string {
        auto r = app().CheckUpdates();
        if (!r) return r.error().message;
        return testing::readFile(base("version.txt")) == "2.4.1" ? "" : "no version recorded";
      },
      limits);
  // A child killed for breaking its limits would not exit normally.
  EXPECT_TRUE(outcome.exitedNormally) << outcome.describe();
  EXPECT_EQ(outcome.report, "");
}

// The connection closes halfway through the document, so no complete value ever arrives.
TEST_F(UpdateCheckTest, StatusTransferBrokenInsideTheDocumentIsTheClientsError) {
  const std::string document = section(R"("CurrentVersion": "2.4.1")");
  server_.serveBroken("/jsonstatusV2.json", document, document.size() / 2);
  auto r = app().CheckUpdates();
  // The error comes from the HTTP client's closed transfer, not from the JSON parser.
  ASSERT_THAT(r, HasErrorMessage(HasSubstr("transfer closed")));
  EXPECT_EQ(events_.names(), (Names{"set_version"}));
}

// A 503 carrying a complete document is still used. The check succeeds, but with no game archive
// named, it never reaches updates_done.
TEST_F(UpdateCheckTest, ErrorStatusWithAValidDocumentIsUsed) {
  publish(R"("CurrentVersion": "2.0.0")", 503);
  ASSERT_TRUE(app().CheckUpdates());
  EXPECT_EQ(events_.names(), (Names{"set_version"}));
}

// The 404 body is HTML. The status code stops the download before any unpacking, so the error
// names the code and the URL.
TEST_F(UpdateCheckTest, FailedGameUpdateKeepsTheOldVersionAndSkipsUpdatesDone) {
  testing::writeFile(base("version.txt"), "1.0.0");
  server_.serve("/Game.zip", "<html>not an archive</html>", 404, "text/html");
  publish(R"("CurrentVersion": "2.0.0", "LoaderDownloadFileApp": ")" + server_.url("/Game.zip") +
          "\"");

  auto r = app().CheckUpdates();
  ASSERT_THAT(r, HasErrorMessage("the server answered 404 for " + server_.url("/Game.zip")));
  EXPECT_EQ(withoutProgress(events_.names()),
            (Names{"set_version", "pending_updates", "start_download"}));
  // The version file is written only after a successful game update, so it keeps 1.0.0.
  EXPECT_EQ(testing::readFile(base("version.txt")), "1.0.0");
}

// 1.0.8 is newer than this launcher's 1.0.7, so the launcher update is chosen.
TEST_F(UpdateCheckTest, LauncherUpdateWithoutArchiveUrlFailsBeforeTheDownload) {
  publish(R"("LoaderCurrentVersion": "1.0.8", "LoaderDownloadFileLoader": "",
             "LoaderDownloadFileApp": ")" +
          server_.url("/Game.zip") + "\"");
  testing::writeFile(settings_.applicationsFolder + "/Zentivarollo.app/Contents/MacOS/zentivarollo",
                     "installed");

  auto r = app().CheckUpdates();
  ASSERT_THAT(r, HasErrorMessage("archive URL \"\" names no file"));
  // pending_updates is emitted before updateLauncher. The empty URL fails inside it, before any
  // request is made.
  EXPECT_EQ(events_.names(), (Names{"set_version", "pending_updates"}));
  EXPECT_EQ(testing::readFile(settings_.applicationsFolder +
                              "/Zentivarollo.app/Contents/MacOS/zentivarollo"),
            "installed");
}

// CheckUpdates does not return here: restartLauncher ends the process. EXPECT_EXIT therefore runs
// it in a forked child and expects exit code 0.
TEST_F(UpdateCheckTest, LauncherUpdateReplacesTheBundleAndRestartsFromIt) {
  // The forked child talks to this process's server and writes into this
  // fixture's folders, so the plain fork style is what the test needs.
  GTEST_FLAG_SET(death_test_style, "fast");
  server_.serve("/Launcher.zip", zipBytes({unixEntry("Zentivarollo.app/", "", 040755),
                                           unixEntry("Zentivarollo.app/Contents/MacOS/zentivarollo",
                                                     "new launcher", 0100755)}));
  // A published 1.0.6 below this 1.0.7 still triggers the launcher update; the test does not treat
  // it as a downgrade to skip.
  publish(R"("LoaderCurrentVersion": "1.0.6", "LoaderDownloadFileLoader": ")" +
          server_.url("/Launcher.zip") + R"(", "LoaderDownloadFileApp": ")" +
          server_.url("/Game.zip") + "\"");
  testing::writeFile(settings_.applicationsFolder + "/Zentivarollo.app/old-file", "old");
  // A record that cannot be read stops nothing, and the update replaces it.
  testing::writeFile(launcherUpdateRecordPath(settings_.basePath) + "/damaged", "");
  // The fake "open" sits first on PATH, so the restart records its arguments instead of launching
  // anything.
  FakeProgram open(folder_.path(), "open");
  ScopedPath path(open.binFolder() + ":/usr/bin:/bin");

  EXPECT_EXIT((void)app().CheckUpdates(), ::testing::ExitedWithCode(0), "");

  auto record = open.waitForRecord();
  ASSERT_TRUE(record);
  // "-n" is open's flag for a new instance, and the path is the freshly replaced bundle.
  EXPECT_EQ(*record,
            (std::vector<std::string>{"-n", settings_.applicationsFolder + "/Zentivarollo.app"}));
  EXPECT_EQ(testing::readFile(settings_.applicationsFolder +
                              "/Zentivarollo.app/Contents/MacOS/zentivarollo"),
            "new launcher");
  struct stat st;
  // The old bundle is replaced whole; a file only the old bundle had does not survive.
  EXPECT_NE(::stat((settings_.applicationsFolder + "/Zentivarollo.app/old-file").c_str(), &st), 0);
  // Made once: the restarted launcher does not update to 1.0.6 again.
  auto made = lastLauncherUpdate(settings_.basePath);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->published, "1.0.6");
  EXPECT_EQ(made->over, "1.0.7");
  EXPECT_EQ(made->bundle,
            launcherBundleDigest(settings_.applicationsFolder + "/Zentivarollo.app").value_or(""));
}

}  // namespace
}  // namespace zv
