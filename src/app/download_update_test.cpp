/*
 * Tests App::downloadUpdate against local test servers. Each test builds an App on a temporary
 * installation folder whose runtime sends page events to a recording emitter, starts a download,
 * then checks three things: the stored file, the requests the server saw, and the order of the
 * events. Most tests use the fixture's server and emitter. Cases that need their own HEAD answer,
 * a fault or another base folder make a fresh App and emitter per case, and sometimes a fresh
 * server, so that no case sees another case's events. Progress records are read from the first
 * argument of each "download_progress" event.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <future>
#include <optional>
#include <thread>

#include "app/app.h"
#include "support/faulty_server.h"
#include "support/https_server.h"
#include "support/recording_emitter.h"
#include "support/result_matchers.h"
#include "support/temp_folder.h"
#include "support/test_settings.h"

namespace zv {
namespace {

using ::testing::Not;
using ::testing::StartsWith;
using zv::testing::HasErrorMessage;
using zv::testing::IsOk;

using testing::HttpsServer;
using testing::readFile;
using testing::RecordingEmitter;
using testing::settingsFor;
using testing::TempFolder;

class DownloadTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so base_, events_ and server_ exist before app_ is
  // made from base_'s path. The result of InitRuntime is dropped, and the tests then expect events
  // to reach events_.
  DownloadTest() : app_(settingsFor(base_.path())) {
    (void)app_.InitRuntime(shell::Runtime{&events_});
  }

  // Keeps emission order; at(0) throws if a progress event carries no argument.
  std::vector<nlohmann::json> progressRecords() const {
    std::vector<nlohmann::json> out;
    for (const auto& e : events_.events()) {
      if (e.name == "download_progress") out.push_back(e.args.at(0));
    }
    return out;
  }

  TempFolder base_;
  RecordingEmitter events_;
  HttpsServer server_;
  App app_;
};

// Byte i is i*31 mod 253; for example, byte 9 is 279 % 253 = 26. Byte 0 is NUL, so contents are
// compared as std::string, never as C strings.
std::string archiveBytes(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 31 % 253);
  return s;
}

// A slowly served body gives the monitor, which samples at once and then every second, at least
// one pass before completion.
TEST_F(DownloadTest, StoresTheBodyAndReportsStartProgressAndCompletionInOrder) {
  std::string body = archiveBytes(300000);
  server_.serveSlow("/files/game.zip", body, 3, std::chrono::milliseconds(300));

  auto r = app_.downloadUpdate(server_.url("/files/game.zip"));
  ASSERT_OK(r);

  // EXPECT_TRUE on == keeps a failure from printing 300,000 bytes.
  EXPECT_TRUE(readFile(base_ / "game.zip") == body);
  // One HEAD for the length, then one GET for the body; no other request.
  EXPECT_EQ(server_.requests(),
            (std::vector<std::string>{"HEAD /files/game.zip", "GET /files/game.zip"}));
  auto names = events_.names();
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names.front(), "start_download");
  EXPECT_EQ(names.back(), "download_complete");
  // Anything between the first and the last event must be a progress record.
  for (size_t i = 1; i + 1 < names.size(); ++i) EXPECT_EQ(names[i], "download_progress");

  auto records = progressRecords();
  // The monitor's first pass runs while the body is still on its way.
  ASSERT_FALSE(records.empty());
  for (const auto& rec : records) {
    SCOPED_TRACE(rec.dump());
    EXPECT_EQ(rec.dump().substr(0, 11), R"({"percent":)");
    double size = rec.at("size");
    // A file of 0 bytes is reported as 1.0, so the lowest size seen is 1, never 0.
    EXPECT_GE(size, 1.0);
    EXPECT_LE(size, static_cast<double>(body.size()));
    EXPECT_EQ(rec.at("total").get<double>(), static_cast<double>(body.size()));
    // Exact equality holds because the test repeats the same double arithmetic; for example,
    // 150000 of 300000 gives 50.
    EXPECT_EQ(rec.at("percent").get<double>(), size / static_cast<double>(body.size()) * 100);
  }
}

// The first sample comes before any byte is written. Later sizes may repeat but never shrink, and
// the last one must show real bytes.
TEST_F(DownloadTest, SamplesASlowBodyOnceASecondWithGrowingSizes) {
  std::string body = archiveBytes(40000);
  server_.serveSlow("/slow.zip", body, 4, std::chrono::milliseconds(800));

  auto r = app_.downloadUpdate(server_.url("/slow.zip"));
  ASSERT_OK(r);

  auto records = progressRecords();
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records.front().at("size").get<double>(), 1.0);  // the file was still empty
  for (size_t i = 1; i < records.size(); ++i) {
    EXPECT_GE(records[i].at("size").get<double>(), records[i - 1].at("size").get<double>());
  }
  EXPECT_GT(records.back().at("size").get<double>(), 1.0);
  EXPECT_EQ(events_.names().back(), "download_complete");
}

// A leading "+" is accepted. The largest int64 turns into the double 2^63 on both sides, so they
// still compare equal.
TEST_F(DownloadTest, TakesTheTotalFromTheHeadAnswer) {
  // No byte fits in a total of 0 or less, so those bodies are empty.
  struct Case {
    std::string length;
    double total;
    std::string body;
  } cases[] = {
      {"0", 0, ""},  // every percentage is +infinity
      {"-200", -200, ""},
      {"+40", 40, "some bytes"},
      {"9223372036854775807", 9223372036854775807.0, "some bytes"},
  };
  // Each case has its own App and emitter, so recorded[0] is always its start_download.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    RecordingEmitter events;
    App app(settingsFor(base_.path()));
    (void)app.InitRuntime(shell::Runtime{&events});
    // The body is held back, so that the monitor samples the empty file.
    testing::FaultyServer server;
    // The HEAD returns the raw Content-Length text. The GET waits 300 ms, so the monitor's first
    // sample sees the empty file.
    server.handle([&c](const testing::FaultyRequest& r) -> testing::FaultyReply {
      if (r.method == "HEAD") {
        return {"HTTP/1.1 200 OK\r\nContent-Length: " + c.length + "\r\nConnection: close\r\n\r\n"};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return testing::httpReply(200, c.body);
    });

    ASSERT_OK(app.downloadUpdate(server.url("/a.zip")));
    // With a total of 0 or -200 the body is empty: any byte would pass the total and be refused.
    EXPECT_EQ(readFile(base_ / "a.zip"), c.body);
    auto recorded = events.events();
    ASSERT_GE(recorded.size(), 3u);
    const auto& rec = recorded[1].args.at(0);
    EXPECT_EQ(rec.at("total").get<double>(), c.total);
    EXPECT_EQ(rec.at("size").get<double>(), 1.0);
    // Worked values: a total of 40 gives 2.5, a total of -200 gives -0.5, and a total of 0 gives
    // +infinity.
    EXPECT_EQ(rec.at("percent").get<double>(), 1.0 / c.total * 100);
    if (c.total == 0) {
      EXPECT_TRUE(std::isinf(rec.at("percent").get<double>()));
    }
    if (c.total < 0) {
      EXPECT_LT(rec.at("percent").get<double>(), 0);
    }
    EXPECT_EQ(recorded.back().name, "download_complete");
  }
}

// Each refusal comes from parsing the HEAD's Content-Length, before any GET. A missing header
// reads as "", "12 34" and "0x10" hold non-digits, and 2^63 and -(2^63)-1 lie one step outside
// int64.
TEST_F(DownloadTest, AnUnreadableContentLengthEndsTheDownloadBeforeTheGet) {
  struct Case {
    std::optional<std::string> length;
    std::string error;
  } cases[] = {
      {std::nullopt, R"(parsing "": invalid syntax)"},
      {"abc", R"(parsing "abc": invalid syntax)"},
      {"+", R"(parsing "+": invalid syntax)"},
      {"12 34", R"(parsing "12 34": invalid syntax)"},
      {"0x10", R"(parsing "0x10": invalid syntax)"},
      {"9223372036854775808", R"(parsing "9223372036854775808": value out of range)"},
      {"-9223372036854775809", R"(parsing "-9223372036854775809": value out of range)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length.value_or("(none)"));
    RecordingEmitter events;
    App app(settingsFor(base_.path()));
    (void)app.InitRuntime(shell::Runtime{&events});
    server_.serveWithHeadLength("/c.zip", "data", c.length);
    server_.clearRequests();
    // Content already at the archive's place must survive a refused length.
    testing::writeFile(base_ / "c.zip", "old content");

    auto r = app.downloadUpdate(server_.url("/c.zip"));
    ASSERT_THAT(r, HasErrorMessage(c.error));
    EXPECT_EQ(server_.requests(), std::vector<std::string>{"HEAD /c.zip"});
    // Only start_download: no progress or completion event, since no monitor ran.
    EXPECT_EQ(events.names(), std::vector<std::string>{"start_download"});
    EXPECT_EQ(readFile(base_ / "c.zip"), "old content");  // the archive's place is untouched
  }
}

// A body is held to the length its GET announces, and one whose GET announces
// none (its body ends with the connection, or in chunks) to the length the
// HEAD announced: a server that sends on and on must not fill the disk.
TEST_F(DownloadTest, ABodyThatPassesTheAnnouncedLengthEndsTheDownload) {
  using testing::FaultyReply;
  using End = FaultyReply::End;
  const std::string body = archiveBytes(1000);
  const std::string unsized = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
  // "3e8" is hex for 1000, so the chunked case sends the full body and then a 1-byte chunk, 1001
  // bytes in all.
  const std::string chunked =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  struct Case {
    const char* name;
    FaultyReply get;
    bool wantOk;
    std::string stored = "";  // when it succeeds; the HEAD's 1,000 bytes if empty
  } cases[] = {
      {"sent without end", {unsized + body, End::kTrickle, std::string(4096, 'x')}, false},
      {"one byte more", {unsized + body + "x", End::kClose}, false},
      {"chunks past the length",
       {chunked + "3e8\r\n" + body + "\r\n1\r\nx\r\n0\r\n\r\n", End::kClose},
       false},
      {"exactly the length, then the close", {unsized + body, End::kClose}, true},
      // The smaller of the two lengths holds.
      {"a GET that announces more than the HEAD",
       {"HTTP/1.1 200 OK\r\nContent-Length: 1001\r\nConnection: close\r\n\r\n" + body + "x",
        End::kClose},
       false},
      {"a GET that announces ten gigabytes and sends without end",
       {"HTTP/1.1 200 OK\r\nContent-Length: 10000000000\r\nConnection: close\r\n\r\n" + body,
        End::kTrickle, std::string(4096, 'x')},
       false},
  };
  // big.zip is removed first, because each failing case checks that nothing is left at that place.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)std::remove((base_ / "big.zip").c_str());
    RecordingEmitter events;
    App app(settingsFor(base_.path()));
    (void)app.InitRuntime(shell::Runtime{&events});
    // The server is kept in an optional so the test can destroy it while a trickling download may
    // still be running.
    std::optional<testing::FaultyServer> server(std::in_place);
    server->on("HEAD", "/big.zip", testing::headReply(200, body.size()));
    server->on("GET", "/big.zip", c.get);
    // The download runs on its own thread so the test can limit its wait to 60 s.
    auto download = std::async(std::launch::async, [&app, url = server->url("/big.zip")] {
      return app.downloadUpdate(url);
    });
    // Only a guard: stopping the server ends a download that runs on.
    if (download.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "the download did not end";
    }
    // This must come before get(), which would otherwise wait on a download that never ends.
    server.reset();
    Result<> r = download.get();
    if (c.wantOk) {
      ASSERT_OK(r);
      EXPECT_TRUE(readFile(base_ / "big.zip") == (c.stored.empty() ? body : c.stored));
      continue;
    }
    // Every failing case names the HEAD's 1000 bytes, including the GETs that announce 1001 or
    // 10000000000.
    EXPECT_THAT(r, HasErrorMessage("response body longer than the announced 1000 bytes"));
    // A refused body leaves neither the archive nor the partial-download file behind.
    EXPECT_FALSE(testing::present(base_ / "big.zip"));
    EXPECT_FALSE(testing::present(base_ / ".zentivarollo-download")) << "nothing kept of it";
    auto names = events.names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "download_complete"), 0);
  }
}

// An error page is not an archive: the download fails with the status, and
// nothing of the page is stored.
TEST_F(DownloadTest, AnErrorAnswerFailsTheDownloadWithItsStatus) {
  std::string page = "<html><body><h1>404 Not Found</h1></body></html>";
  server_.serve("/missing.zip", page, 404, "text/html");

  auto r = app_.downloadUpdate(server_.url("/missing.zip"));
  // The message carries the status and the full URL.
  ASSERT_THAT(r, HasErrorMessage("the server answered 404 for " + server_.url("/missing.zip")));
  EXPECT_FALSE(testing::present(base_ / "missing.zip"));
  EXPECT_FALSE(testing::present(base_ / ".zentivarollo-download"));
  auto names = events_.names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "download_complete"), 0);
}

// A connection that breaks on every try at the same place gains nothing after
// the first: the download gives up, and its monitor ends without completion.
TEST_F(DownloadTest, AConnectionThatBreaksEveryTimeEndsTheDownloadAndTheMonitor) {
  server_.serveBroken("/cut.zip", archiveBytes(500000), 100000);

  auto r = app_.downloadUpdate(server_.url("/cut.zip"));
  // The count of tries shows up in the message; the rest of the text is not pinned.
  ASSERT_THAT(r, HasErrorMessage(StartsWith("download failed after 6 tries: ")));
  auto names = events_.names();
  EXPECT_EQ(names.front(), "start_download");
  EXPECT_EQ(std::count(names.begin(), names.end(), "download_complete"), 0);
  // The partial archive does not stay at its place.
  EXPECT_FALSE(testing::present(base_ / "cut.zip"));

  // The monitor is gone: nothing more arrives, however long one waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // 1.5 s is longer than the monitor's one-second period, so a monitor still running would have
  // added an event.
  EXPECT_EQ(events_.names(), names);
}

// Two failures that come before any body: a plain http URL, and a chain of 11 redirects that never
// reaches /p.zip.
TEST_F(DownloadTest, RequestFailuresBeforeTheGetStartNoMonitor) {
  std::string plain = "http://127.0.0.1:" + std::to_string(server_.port()) + "/p.zip";
  server_.redirectChain("/far.zip", 11, "/p.zip");
  server_.serve("/p.zip", "data");
  struct Case {
    std::string url;
    std::string file;
  } cases[] = {
      {plain, "p.zip"},
      {server_.url("/far.zip"), "far.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    RecordingEmitter events;
    App app(settingsFor(base_.path()));
    (void)app.InitRuntime(shell::Runtime{&events});
    server_.clearRequests();

    ASSERT_FALSE(app.downloadUpdate(c.url));
    // Only start_download: no monitor ran, so there is neither progress nor completion.
    EXPECT_EQ(events.names(), std::vector<std::string>{"start_download"});
    EXPECT_FALSE(testing::present(base_ / c.file));
    EXPECT_FALSE(testing::present(base_ / ".zentivarollo-download"));
    auto log = server_.requests();
    EXPECT_EQ(std::count(log.begin(), log.end(), "GET /p.zip"), 0);
  }
  // Plain http never reached the server at all.
  server_.clearRequests();
  // The client refuses plain http without sending a request, so the log stays empty.
  ASSERT_FALSE(app_.downloadUpdate(plain));
  EXPECT_TRUE(server_.requests().empty());
}

// Opening the target fails both in a base folder that does not exist and under /proc/self. The
// error starts with "open ".
TEST_F(DownloadTest, ATargetThatCannotBeOpenedEndsTheDownloadBeforeAnyRequest) {
  struct Case {
    std::string base;
    std::string url;
  } cases[] = {
      {base_ / "missing-folder", server_.url("/a.zip")},
      {"/proc/self", server_.url("/a.zip")},  // a folder nobody may write in
  };
  server_.serve("/a.zip", "data");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    RecordingEmitter events;
    App app(settingsFor(c.base));
    (void)app.InitRuntime(shell::Runtime{&events});
    server_.clearRequests();

    auto r = app.downloadUpdate(c.url);
    ASSERT_THAT(r, HasErrorMessage(StartsWith("open ")));
    EXPECT_EQ(events.names(), std::vector<std::string>{"start_download"});
    // No request at all: the target fails to open before the HEAD is sent.
    EXPECT_TRUE(server_.requests().empty());
  }
}

// A query stays part of the file name and a trailing slash is dropped, so both URLs write into the
// base folder.
TEST_F(DownloadTest, NamesTheArchiveAfterTheLastElementOfTheUrl) {
  server_.serve("/dl/game.zip", "one");
  server_.serve("/dl/game.zip/", "two");
  struct Case {
    std::string url;
    std::string file;
    std::string content;
  } cases[] = {
      {server_.url("/dl/game.zip?token=1"), "game.zip?token=1", "one"},
      {server_.url("/dl/game.zip/"), "game.zip", "two"},
  };
  testing::writeFile(base_ / "game.zip", "a longer leftover file");  // replaced, as any file there
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    ASSERT_TRUE(app_.downloadUpdate(c.url));
    // The longer leftover is fully replaced by "two"; any leftover bytes would make the comparison
    // fail.
    EXPECT_EQ(readFile(base_ / c.file), c.content);
  }
}

// The refused cases are an empty URL, "version.txt", a name ending in ".app" in any letter case,
// and the name of an existing folder.
TEST_F(DownloadTest, ARefusedArchiveNameEndsTheDownloadBeforeItStarts) {
  ASSERT_EQ(::mkdir((base_ / "folder").c_str(), 0755), 0);
  for (const std::string& url : {std::string(), server_.url("/version.txt"),
                                 server_.url("/Game.app"), server_.url("/folder")}) {
    SCOPED_TRACE(url);
    auto r = app_.downloadUpdate(url);
    ASSERT_THAT(r, HasErrorMessage(StartsWith("archive ")));
  }
  // No event and no request: each refusal comes before start_download.
  EXPECT_TRUE(events_.names().empty());
  EXPECT_TRUE(server_.requests().empty());
  // The kept name is never written by a refused download.
  EXPECT_FALSE(testing::present(base_ / "version.txt"));
}

}  // namespace
}  // namespace zv
