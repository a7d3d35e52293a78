// The update check against a status server or an archive server that
// misbehaves on purpose. For every fault the call settles with an error (or,
// where the fault does no harm, succeeds), "version.txt" keeps the old
// version, the installed game is left as the update procedure leaves it, and
// the next check against a healthy server installs the game.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "app/app.h"
#include "platform/file_system.h"
#include "support/faulty_server.h"
#include "support/https_server.h"
#include "support/recording_emitter.h"
#include "support/result_matchers.h"
#include "support/temp_folder.h"
#include "support/test_settings.h"
#include "support/zip_builder.h"

namespace zv {
namespace {

using namespace std::chrono_literals;
using testing::FaultyReply;
using testing::FaultyServer;
using testing::HasErrorMessage;
using testing::HttpsServer;
using testing::RecordingEmitter;
using testing::ServerCertificate;
using testing::TempFolder;
using End = FaultyReply::End;

constexpr char kStatusPath[] = "/jsonstatusV2.json";
constexpr char kArchivePath[] = "/Game.zip";

std::string statusDocument(const std::string& archiveUrl) {
  return R"({"Windows": {}, "MacOSX": {"CurrentVersion": "2.0.0", "LoaderCurrentVersion": "1.0.7",
             "LoaderDownloadFileApp": ")" +
         archiveUrl + R"("}, "Linux": {}})";
}

std::string gameArchive(const TempFolder& dir) {
  std::string path = dir / "fixture.zip";
  testing::writeZip(path, {testing::unixEntry("Game.app/", "", 040755),
                           testing::unixEntry("Game.app/Contents/MacOS/game",
                                              "#!/bin/sh\necho game\n", 0100755)});
  std::string bytes = testing::readFile(path);
  ::unlink(path.c_str());
  return bytes;
}

std::string fields(std::size_t length) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) +
         "\r\nConnection: close\r\n\r\n";
}

// `bytes` in the gzip format, as a server that compresses on its own sends them.
std::string gzipped(const std::string& bytes) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Header field lines, 8 KiB of them, for a server that never ends its head.
std::string fieldLines() {
  std::string lines;
  for (int i = 0; i < 128; ++i) lines += "X-Fill: " + std::string(54, 'a') + "\r\n";
  return lines;
}

// How a row's server answers for `path`, whose healthy body is `body`.
using Arrange =
    std::function<void(FaultyServer&, const std::string& path, const std::string& body)>;

// The HEAD answer an archive download asks for first, healthy.
void healthyHead(FaultyServer& s, const std::string& path, const std::string& body) {
  s.on("HEAD", path, testing::headReply(200, body.size()));
}

enum class Outcome { kFails, kSucceeds, kNotApplicable };

struct Row {
  const char* name;
  ServerCertificate certificate;
  Arrange arrange;
  Outcome status;  // the fault on the status document
  // A part of the error's text; where TLS libraries word it differently,
  // the parts each may give, separated by "|".
  const char* statusError;
  Outcome archive;  // the fault on the game archive
  const char* archiveError;
};

// A text that holds one of the "|"-separated parts of `alternatives`.
::testing::Matcher<std::string> hasOneOf(std::string_view alternatives) {
  std::vector<::testing::Matcher<std::string>> parts;
  for (std::size_t from = 0;;) {
    std::size_t bar = alternatives.find('|', from);
    parts.push_back(::testing::HasSubstr(std::string(alternatives.substr(from, bar - from))));
    if (bar == std::string_view::npos) break;
    from = bar + 1;
  }
  return ::testing::AnyOfArray(parts);
}

// A row shows as its name, not as the bytes of its members.
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

std::vector<Row> rows() {
  return {
      {"close mid-body", ServerCertificate::kGood,
       [](FaultyServer& s, const std::string& p, const std::string& body) {
         healthyHead(s, p, body);
         s.on("GET", p, {fields(body.size()) + body.substr(0, body.size() / 2), End::kDrop});
       },
       Outcome::kFails, "transfer closed with|TLS connection was non-properly terminated",
       Outcome::kFails, "transfer closed with|TLS connection was non-properly terminated"},
      {"Content-Length larger than the body", ServerCertificate::kGood,
       [](FaultyServer& s, const std::string& p, const std::string& body) {
         s.on("HEAD", p, testing::headReply(200, body.size() + 100));
         s.on("GET", p, {fields(body.size() + 100) + body});
       },
       // The document is whole before the connection ends short.
       Outcome::kSucceeds, nullptr, Outcome::kFails, "transfer closed with 100 bytes remaining"},
      {"Content-Length smaller than the body", ServerCertificate::kGood,
       [](FaultyServer& s, const std::string& p, const std::string& body) {
         s.on("HEAD", p, testing::headReply(200, body.size() - 10));
         s.on("GET", p, {fields(body.size() - 10) + body});
       },
       Outcome::kFails, "unexpected end of input", Outcome::kFails, "Not a zip archive"},
      {"malformed chunk", ServerCertificate::kGood,
       [](FaultyServer& s, const std::string& p, const std::string& body) {
         healthyHead(s, p, body);
         s.on("GET", p,
              {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\nzz\r\n" +
               body + "\r\n0\r\n\r\n"});
       },
       Outcome::kFails, "chunked-encoding", Outcome::kFails, "chunked-encoding"},
      {"chunk size 2^64-1", ServerCertificate::kGood,
       [](FaultyServer& s, const std::string& p, const std::string& body) {
         healthyHead(s, p, body);
         s.on("GET", p,
              {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
               "ffffffffffffffff\r\n" +
               body + "\r\n0\r\n\r\n"});
       },
       Outcome::kFails, "chunked-encoding", Outcome::kFails, "chunked-encoding"},
      {"redirect loop", ServerCertificate::kGood,
       [](FaultyServer& s, const std::string& p, const std::string&) {
         for (const char* method : {"HEAD", "GET"}) {
           s.on(method, p, testing::httpReply(302, "", "Location: " + s.url(p) + "\r\n"));
         }
       },
       Outcome::kFails, "Maximum (10) redirects followed", Outcome::kFails,
       "Maximum (10) redirects followed"},
      {"redirect to http", ServerCertificate::kGood,
       [](FaultyServer& s, const std::string& p, const std::string&) {
         std::string plain = "Location: http://127.0.0.1:" + std::to_string(s.port()) + p + "\r\n";
         for (const char* method : {"HEAD", "GET"})
           s.on(method, p, testing::httpReply(302, "", plain));
       },
       Outcome::kFails, "Protocol \"http\" not supported", Outcome::kFails,
       "Protocol \"http\" not supported"},
      {"certificate for another name", ServerCertificate::kOtherName,
       [](FaultyServer& s, const std::string& p, const std::string& body) {
         healthyHead(s, p, body);
         s.on("GET", p, testing::httpReply(200, body));
       },
       Outcome::kFails,
       "no alternative certificate subject name|does not match target host name '127.0.0.1'",
       Outcome::kFails,
       "no alternative certificate subject name|does not match target host name '127.0.0.1'"},
      {"expired certificate", ServerCertificate::kExpired,
       [](FaultyServer& s, const std::string& p, const std::string& body) {
         healthyHead(s, p, body);
         s.on("GET", p, testing::httpReply(200, body));
       },
       // GnuTLS does not say why the verification failed.
       Outcome::kFails, "certificate has expired|server certificate verification failed",
       Outcome::kFails, "certificate has expired|server certificate verification failed"},
      {"404 with an HTML body", ServerCertificate::kGood,
       [](FaultyServer& s, const std::string& p, const std::string&) {
         std::string html = "<html><body><h1>404 Not Found</h1></body></html>\n";
         s.on("HEAD", p, testing::headReply(404, html.size(), "Content-Type: text/html\r\n"));
         s.on("GET", p, testing::httpReply(404, html, "Content-Type: text/html\r\n"));
       },
       Outcome::kFails, "unexpected '<'", Outcome::kFails, "the server answered 404 for "},
      // The reader stops the transfer once the document is complete; an
      // archive that stalls waits for good and is a whole-program row.
      {"stall after the complete document", ServerCertificate::kGood,
       [](FaultyServer& s, const std::string& p, const std::string& body) {
         s.on("GET", p, {fields(body.size() + 1000) + body, End::kStall});
       },
       Outcome::kSucceeds, nullptr, Outcome::kNotApplicable, nullptr},
      // The status request sends no HEAD, and a body that runs to a proper
      // close is complete; the download needs the HEAD's length.
      {"no Content-Length on HEAD", ServerCertificate::kGood,
       [](FaultyServer& s, const std::string& p, const std::string& body) {
         s.on("HEAD", p, {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"});
         s.on("GET", p, {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body});
       },
       Outcome::kSucceeds, nullptr, Outcome::kFails, "invalid syntax"},
      // Each field line is within limits; only their number grows.
      {"header fields without end", ServerCertificate::kGood,
       [](FaultyServer& s, const std::string& p, const std::string&) {
         for (const char* method : {"HEAD", "GET"}) {
           s.on(method, p, {"HTTP/1.1 200 OK\r\n", End::kTrickle, fieldLines()});
         }
       },
       Outcome::kFails, "response header fields longer than", Outcome::kFails,
       "response header fields longer than"},
      // Nothing asks for a compressed body, so none is inflated: a small
      // compressed answer cannot unfold into gigabytes.
      {"gzip Content-Encoding", ServerCertificate::kGood,
       [](FaultyServer& s, const std::string& p, const std::string& body) {
         std::string packed = gzipped(body);
         s.on("HEAD", p, testing::headReply(200, packed.size(), "Content-Encoding: gzip\r\n"));
         s.on("GET", p, testing::httpReply(200, packed, "Content-Encoding: gzip\r\n"));
       },
       Outcome::kFails, "byte \\x1f", Outcome::kFails, "Not a zip archive"},
      {"archive that is not a ZIP file", ServerCertificate::kGood,
       [](FaultyServer& s, const std::string& p, const std::string&) {
         std::string junk = "PK\x03\x04 this is not an archive";
         s.on("HEAD", p, testing::headReply(200, junk.size()));
         s.on("GET", p, testing::httpReply(200, junk));
       },
       Outcome::kNotApplicable, nullptr, Outcome::kFails, "Not a zip archive"},
  };
}

class NetworkFaults : public ::testing::TestWithParam<Row> {
 protected:
  std::string base(const std::string& name = "") const {
    return folder_ / ("base" + (name.empty() ? "" : "/" + name));
  }

  // An older game and its version record, as a previous start left them.
  void installOldGame() {
    ASSERT_EQ(std::system(("rm -rf '" + base() + "'").c_str()), 0);
    testing::writeFile(base("Old.app/Contents/MacOS/old"), "old game", 0755);
    testing::writeFile(base("version.txt"), "1.0.0");
  }

  // Runs one update check as a start of the launcher would. A check that has
  // not settled after a minute fails the row; `stop` then releases it.
  Result<> check(const std::string& statusURL, RecordingEmitter& events,
                 const std::function<void()>& stop) {
    AppSettings settings = testing::settingsFor(base(), folder_ / "Applications");
    settings.launcherVersion = "1.0.7";
    settings.statusURL = statusURL;
    auto app = std::make_shared<App>(settings);
    (void)app->InitRuntime(shell::Runtime{&events});
    auto call = std::async(std::launch::async, [app] { return app->CheckUpdates(); });
    if (call.wait_for(60s) != std::future_status::ready) {
      ADD_FAILURE() << "the update check did not settle";
      stop();
    }
    return call.get();
  }

  std::vector<std::string> appBundles() const {
    auto found = listMatching(base("*.app"));
    return found ? *found : std::vector<std::string>{"listing failed"};
  }

  // The next start, against healthy servers, installs the new game.
  void expectRecovery() {
    HttpsServer healthy;
    healthy.serve(kArchivePath, gameArchive(folder_));
    healthy.serve(kStatusPath, statusDocument(healthy.url(kArchivePath)), 200, "application/json");
    RecordingEmitter events;
    auto r = check(healthy.url(kStatusPath), events, [] {});
    ASSERT_OK(r);
    EXPECT_EQ(testing::readFile(base("version.txt")), "2.0.0");
    EXPECT_EQ(appBundles(), std::vector<std::string>{base("Game.app")});
    EXPECT_EQ(listMatching(base("*.zip")).value_or(std::vector<std::string>{"?"}),
              std::vector<std::string>{})
        << "a partial archive is cleaned up";
  }

  TempFolder folder_;
};

TEST_P(NetworkFaults, StatusDocument) {
  const Row& row = GetParam();
  if (row.status == Outcome::kNotApplicable) GTEST_SKIP() << "a fault of archives only";
  installOldGame();
  HttpsServer archives;  // healthy: only the status document misbehaves
  archives.serve(kArchivePath, gameArchive(folder_));
  auto faulty = std::make_unique<FaultyServer>(row.certificate);
  row.arrange(*faulty, kStatusPath, statusDocument(archives.url(kArchivePath)));

  RecordingEmitter events;
  auto r = check(faulty->url(kStatusPath), events, [&] { faulty.reset(); });
  if (row.status == Outcome::kFails) {
    ASSERT_THAT(r, HasErrorMessage(hasOneOf(row.statusError)));
    EXPECT_EQ(events.names(), std::vector<std::string>{"set_version"});
    EXPECT_EQ(testing::readFile(base("version.txt")), "1.0.0");
    EXPECT_EQ(appBundles(), std::vector<std::string>{base("Old.app")});
    EXPECT_EQ(testing::readFile(base("Old.app/Contents/MacOS/old")), "old game");
  } else {
    ASSERT_OK(r);
    EXPECT_EQ(testing::readFile(base("version.txt")), "2.0.0");
  }
  faulty.reset();
  expectRecovery();
}

TEST_P(NetworkFaults, GameArchive) {
  const Row& row = GetParam();
  if (row.archive == Outcome::kNotApplicable) GTEST_SKIP() << "a fault of the status document only";
  ASSERT_EQ(row.archive, Outcome::kFails);
  installOldGame();
  auto faulty = std::make_unique<FaultyServer>(row.certificate);
  row.arrange(*faulty, kArchivePath, gameArchive(folder_));
  HttpsServer status;  // healthy: only the archive misbehaves
  status.serve(kStatusPath, statusDocument(faulty->url(kArchivePath)), 200, "application/json");

  RecordingEmitter events;
  auto r = check(status.url(kStatusPath), events, [&] { faulty.reset(); });
  ASSERT_THAT(r, HasErrorMessage(hasOneOf(row.archiveError)));
  auto names = events.names();
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
            (std::vector<std::string>{"set_version", "pending_updates", "start_download"}));
  EXPECT_FALSE(events.waitFor("updates_done", 0ms));
  EXPECT_EQ(testing::readFile(base("version.txt")), "1.0.0");
  // A fault met by the HEAD, before the installed game is removed, leaves
  // it; once the GET is under way the game is gone and nothing takes its place.
  bool got = false;
  if (faulty) {
    for (const auto& request : faulty->requests()) got = got || request.starts_with("GET ");
  }
  EXPECT_EQ(appBundles(),
            got ? std::vector<std::string>{} : std::vector<std::string>{base("Old.app")});
  faulty.reset();
  expectRecovery();
}

INSTANTIATE_TEST_SUITE_P(Rows, NetworkFaults, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != 0; ++c) {
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace zv
