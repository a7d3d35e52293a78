/*
 * Drives ArchiveDownload end to end against a local HTTPS archive host that injects faults, and
 * checks rangeValidator and parseRetryAfter with tables. Each fixture download prepares a fresh
 * ArchiveDownload over a temporary folder, with a pause hook that records each wait and returns at
 * once, so the retry schedule can be compared exactly. After a run the fault table compares the
 * stored archive with the host's file, the offsets the host's GETs started at, and whether the
 * partial data and record files are gone.
 */
#include "update/download.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "support/archive_host.h"
#include "support/https_server.h"
#include "support/result_matchers.h"
#include "support/temp_folder.h"
#include "update/download_answer.h"
#include "update/partial_download.h"

namespace zv {
namespace {

using std::chrono::seconds;
using ::testing::HasSubstr;
using zv::testing::ArchiveHost;
using zv::testing::Fault;
using zv::testing::HasErrorMessage;
using zv::testing::IsOk;
using zv::testing::readFile;
using zv::testing::TempFolder;

// One client, built on first call and shared by every test, which trusts the test authority as an
// extra CA file so the local server's certificate is accepted.
http::Client& client() {
  // A stall ends a try after 300 ms; the low-speed rule is left out, since a
  // loaded machine may be slow on loopback too.
  static http::Client shared({.stallTimeout = std::chrono::milliseconds(300),
                              .lowSpeedBytesPerSecond = 0,
                              .extraCAFile = zv::testing::kTestAuthority});
  return shared;
}

class ArchiveDownloadTest : public ::testing::Test {
 protected:
  std::string archive() const { return folder_ / "Game.zip"; }
  PartialDownloadFiles partial() const { return partialDownloadFiles(folder_.path()); }

  // Pauses are cleared first, so after a call pauses_ holds only this download's waits; a prepare
  // error is returned without running anything.
  Result<> download(const std::string& url) {
    pauses_.clear();
    DownloadSettings settings{.pause = [this](std::chrono::milliseconds wait) {
      pauses_.push_back(std::chrono::duration_cast<seconds>(wait));
    }};
    auto d = ArchiveDownload::prepare(client(), url, archive(), partial(), settings);
    if (!d) return std::unexpected(d.error());
    return d->run();
  }

  TempFolder folder_;
  std::vector<seconds> pauses_;
};

// The fault offsets below are fractions of this: 10 % is 20,000 and 99 % is 198,000.
constexpr std::size_t kSize = 200'000;

// Each fault ends with the server's exact bytes stored under the archive's
// name, or with the named error and no archive there.
TEST_F(ArchiveDownloadTest, FaultTable) {
  // starts lists the byte offset each GET asked from, in order; pauses lists the waits handed to
  // the pause hook.
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    bool validators = true;
    std::string error = "";  // empty: the download succeeds
    std::vector<std::size_t> starts = {};
    std::vector<seconds> pauses = {};
  } cases[] = {
      {"dropped at 10 %", {{Fault::kDrop, kSize / 10}}, true, "", {0, kSize / 10}, {}},
      {"dropped at 50 %", {{Fault::kDrop, kSize / 2}}, true, "", {0, kSize / 2}, {}},
      {"dropped at 99 %", {{Fault::kDrop, kSize * 99 / 100}}, true, "", {0, kSize * 99 / 100}, {}},
      {"dropped twice",
       {{Fault::kDrop, 1000}, {Fault::kDrop, 5000}},
       true,
       "",
       {0, 1000, 6000},
       {}},
      {"stalled mid-body", {{Fault::kStall, 70000}}, true, "", {0, 70000}, {}},
      {"503 with Retry-After, then 200",
       {{Fault::kStatus, 0, 503, "Retry-After: 7\r\n"}},
       true,
       "",
       {0},
       {seconds(7)}},
      {"429 asking for too long a wait",
       {{Fault::kStatus, 0, 429, "Retry-After: 3600\r\n"}},
       true,
       "",
       {0},
       {seconds(60)}},
      {"a server that ignores the range",
       {{Fault::kDrop, 50000}, {Fault::kIgnoreRange}},
       true,
       "",
       {0, 50000},
       {}},
      {"a file that changes between tries",
       {{Fault::kDrop, 50000}, {Fault::kChangeFile}},
       true,
       "",
       {0, 50000},
       {}},
      {"neither ETag nor Last-Modified", {{Fault::kDrop, 50000}}, false, "", {0, 0}, {}},
      {"a 206 with a wrong Content-Range",
       {{Fault::kDrop, 50000}, {Fault::kWrongRange, 10}},
       true,
       "",
       {0, 50000, 0},
       {seconds(1)}},
      {"416",
       {{Fault::kDrop, 50000}, {Fault::kStatus, 0, 416, ""}},
       true,
       "",
       {0, 0},
       {seconds(1)}},
      {"six fruitless tries",
       {{Fault::kDrop, 0},
        {Fault::kStatus, 0, 503, ""},
        {Fault::kDrop, 0},
        {Fault::kStatus, 0, 500, ""},
        {Fault::kDrop, 0},
        {Fault::kStatus, 0, 502, ""}},
       true,
       "download failed after 6 tries: the server answered 502 for ",
       {0, 0, 0},
       {seconds(1), seconds(2), seconds(4), seconds(8), seconds(15)}},
      {"404", {{Fault::kStatus, 0, 404, ""}}, true, "the server answered 404 for ", {}, {}},
  };
  // Each case gets its own host, and the archive is removed at the end so the next case starts
  // without one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArchiveHost host(zv::testing::fileBytes(kSize, 1), c.faults, {.validators = c.validators});
    auto r = download(host.url());
    EXPECT_EQ(pauses_, c.pauses);
    // In "dropped twice" the second drop comes 5000 bytes into the resumed body, so the third GET
    // starts at 1000 + 5000 = 6000; in the 429 case a Retry-After of 3600 is held to a 60 s pause.
    if (c.error.empty()) {
      ASSERT_OK(r);
      EXPECT_TRUE(readFile(archive()) == host.file()) << "the server's exact bytes";
      EXPECT_EQ(host.rangeStarts(), c.starts);
      // A finished download leaves neither the partial data nor its record behind.
      EXPECT_FALSE(zv::testing::present(partial().data));
      EXPECT_FALSE(zv::testing::present(partial().record));
    } else {
      EXPECT_THAT(r, HasErrorMessage(HasSubstr(c.error)));
      // A failed download must not leave a half-written file under the archive's name.
      EXPECT_FALSE(zv::testing::present(archive())) << "nothing half-used";
    }
    (void)std::remove(archive().c_str());
  }
}

// A resumed GET names the version it continues, and asks only for the rest:
// what the server sends in all is the file and what was lost in flight.
TEST_F(ArchiveDownloadTest, AResumedGetNamesTheVersionAndAsksOnlyForTheRest) {
  // Each drop comes 60000 bytes into its body, so the GETs start at 0, 60000 and 120000.
  ArchiveHost host(zv::testing::fileBytes(kSize, 1),
                   {{Fault::kDrop, 60000}, {Fault::kDrop, 60000}});
  ASSERT_OK(download(host.url()));
  // The first GET names no version; each resume names the host's strong tag.
  EXPECT_EQ(host.ifRanges(), (std::vector<std::string>{"", "\"v1\"", "\"v1\""}));
  // Exactly kSize body bytes in all means no byte was sent twice across the three GETs.
  EXPECT_EQ(host.bodyBytes(), kSize);
}

// A weak entity tag may not stand in "If-Range": the date does.
TEST(RangeValidator, TakesAStrongEntityTagElseTheDate) {
  struct Case {
    http::Fields fields;
    std::string validator;
  } cases[] = {
      {{{"ETag", "\"abc\""}, {"Last-Modified", "Tue, 15 Dec 2026 10:00:00 GMT"}}, "\"abc\""},
      {{{"ETag", "W/\"abc\""}, {"Last-Modified", "Tue, 15 Dec 2026 10:00:00 GMT"}},
       "Tue, 15 Dec 2026 10:00:00 GMT"},
      {{{"ETag", "W/\"abc\""}}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    http::Response answer;
    answer.headers = c.fields;
    EXPECT_EQ(rangeValidator(answer), c.validator);
  }
}

// now is 10:00:00 on the day the dated cases name, so a date 30 s later gives 30 s and an earlier
// one gives 0 rather than a negative wait.
TEST(RetryAfter, ReadsSecondsAndDates) {
  auto now = std::chrono::sys_days(std::chrono::year_month_day(
                 std::chrono::year(2026), std::chrono::December, std::chrono::day(15))) +
             std::chrono::hours(10);
  struct Case {
    std::string text;
    std::optional<seconds> wait;
  } cases[] = {
      {"120", seconds(120)},
      {"Tue, 15 Dec 2026 10:00:30 GMT", seconds(30)},
      {"Tue, 15 Dec 2026 09:00:00 GMT", seconds(0)},  // already past
      {"", std::nullopt},
      {"-5", std::nullopt},
      {"soon", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseRetryAfter(c.text, now), c.wait);
  }
}

}  // namespace
}  // namespace zv
