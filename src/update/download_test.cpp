#include "update/download.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "support/faulty_server.h"
#include "support/https_server.h"
#include "support/result_matchers.h"
#include "support/temp_folder.h"
#include "update/download_answer.h"
#include "update/partial_download.h"

namespace zv {
namespace {

using std::chrono::seconds;
using ::testing::HasSubstr;
using zv::testing::FaultyReply;
using zv::testing::FaultyRequest;
using zv::testing::HasErrorMessage;
using zv::testing::IsOk;
using zv::testing::readFile;
using zv::testing::TempFolder;

std::string fileBytes(std::size_t size, int seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + seed * 7) % 251);
  return s;
}

// What goes wrong with one GET.
struct Fault {
  enum Kind {
    kNone,         // served as a careful server does
    kDrop,         // the body cut after `at` bytes, without a TLS close
    kStall,        // the body held after `at` bytes
    kStatus,       // `status` with a short body and `fields`
    kIgnoreRange,  // the whole file, whatever was asked
    kChangeFile,   // the file is replaced by another of the same size first
    kWrongRange,   // a 206 that starts `at` bytes past what was asked
  };
  Fault(Kind kind = kNone, std::size_t at = 0, int status = 0, std::string fields = "")
      : kind(kind), at(at), status(status), fields(std::move(fields)) {}

  Kind kind;
  std::size_t at;
  int status;
  std::string fields;
};

// A file served with ranges, entity tag and date, and a fault for each GET in
// turn; GETs past the list are served well.
class ArchiveHost {
 public:
  ArchiveHost(std::string file, std::vector<Fault> faults, bool validators = true)
      : file_(std::move(file)), faults_(std::move(faults)), validators_(validators) {
    server_.handle([this](const FaultyRequest& r) { return answer(r); });
  }

  std::string url() const { return server_.url("/Game.zip"); }
  std::string file() const {
    std::lock_guard lock(mutex_);
    return file_;
  }
  // The first byte each GET asked for; 0 for a GET of the whole file.
  std::vector<std::size_t> rangeStarts() const {
    std::lock_guard lock(mutex_);
    return starts_;
  }
  std::vector<std::string> ifRanges() const {
    std::lock_guard lock(mutex_);
    return ifRanges_;
  }
  // Bytes of bodies sent, heads left out.
  std::size_t bodyBytes() const {
    std::lock_guard lock(mutex_);
    return bodyBytes_;
  }

 private:
  std::string validatorFields() const {
    if (!validators_) return "";
    return "ETag: \"v" + std::to_string(version_) +
           "\"\r\nLast-Modified: Tue, 15 Dec 2026 10:00:0" + std::to_string(version_) + " GMT\r\n";
  }

  FaultyReply answer(const FaultyRequest& r) {
    std::lock_guard lock(mutex_);
    const std::string fields = "Accept-Ranges: bytes\r\n" + validatorFields();
    if (r.method == "HEAD") return zv::testing::headReply(200, file_.size(), fields);
    Fault fault = gets_ < faults_.size() ? faults_[gets_] : Fault{};
    ++gets_;
    if (fault.kind == Fault::kChangeFile) {
      ++version_;
      file_ = fileBytes(file_.size(), version_);
    }
    if (fault.kind == Fault::kStatus) {
      return zv::testing::httpReply(fault.status, "busy", fault.fields);
    }
    std::size_t start = 0;
    std::string range = r.field("Range");
    bool honoured =
        range.starts_with("bytes=") && fault.kind != Fault::kIgnoreRange &&
        (r.field("If-Range").empty() ||
         (validators_ && r.field("If-Range") == "\"v" + std::to_string(version_) + "\""));
    if (range.starts_with("bytes=")) {
      starts_.push_back(std::stoul(range.substr(6)));
      ifRanges_.push_back(r.field("If-Range"));
    } else {
      starts_.push_back(0);
      ifRanges_.push_back("");
    }
    std::string head;
    std::string body;
    if (honoured) {
      start = std::stoul(range.substr(6));
      if (start >= file_.size()) {
        return zv::testing::httpReply(
            416, "", "Content-Range: bytes */" + std::to_string(file_.size()) + "\r\n");
      }
      std::size_t shown = fault.kind == Fault::kWrongRange ? start + fault.at : start;
      body = file_.substr(start);
      head = "HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\nContent-Range: bytes " + std::to_string(shown) + "-" +
             std::to_string(shown + body.size() - 1) + "/" + std::to_string(file_.size()) + "\r\n" +
             fields + "Connection: close\r\n\r\n";
    } else {
      body = file_;
      head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + fields +
             "Connection: close\r\n\r\n";
    }
    if (fault.kind == Fault::kDrop || fault.kind == Fault::kStall) {
      body = body.substr(0, fault.at);
      bodyBytes_ += body.size();
      return {head + body,
              fault.kind == Fault::kDrop ? FaultyReply::End::kDrop : FaultyReply::End::kStall};
    }
    bodyBytes_ += body.size();
    return {head + body};
  }

  mutable std::mutex mutex_;
  std::string file_;
  std::vector<Fault> faults_;
  bool validators_;
  int version_ = 1;
  std::size_t gets_ = 0;
  std::vector<std::size_t> starts_;
  std::vector<std::string> ifRanges_;
  std::size_t bodyBytes_ = 0;
  zv::testing::FaultyServer server_;
};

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

constexpr std::size_t kSize = 200'000;

// Each fault ends with the server's exact bytes stored under the archive's
// name, or with the named error and no archive there.
TEST_F(ArchiveDownloadTest, FaultTable) {
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    bool validators = true;
    std::string error = "";  // empty: the download succeeds
    std::vector<std::size_t> starts = {};
    std::vector<seconds> pauses = {};
  } cases[] = {
      {"dropped at 10 %", {{Fault::kDrop, kSize / 10}}, true, "", {0, kSize / 10}, {seconds(1)}},
      {"dropped at 50 %", {{Fault::kDrop, kSize / 2}}, true, "", {0, kSize / 2}, {seconds(1)}},
      {"dropped at 99 %",
       {{Fault::kDrop, kSize * 99 / 100}},
       true,
       "",
       {0, kSize * 99 / 100},
       {seconds(1)}},
      {"dropped twice",
       {{Fault::kDrop, 1000}, {Fault::kDrop, 5000}},
       true,
       "",
       {0, 1000, 6000},
       {seconds(1), seconds(1)}},
      {"stalled mid-body", {{Fault::kStall, 70000}}, true, "", {0, 70000}, {seconds(1)}},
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
       {seconds(1)}},
      {"a file that changes between tries",
       {{Fault::kDrop, 50000}, {Fault::kChangeFile}},
       true,
       "",
       {0, 50000},
       {seconds(1)}},
      {"neither ETag nor Last-Modified", {{Fault::kDrop, 50000}}, false, "", {0, 0}, {seconds(1)}},
      {"a 206 with a wrong Content-Range",
       {{Fault::kDrop, 50000}, {Fault::kWrongRange, 10}},
       true,
       "",
       {0, 50000, 0},
       {seconds(1), seconds(1)}},
      {"416",
       {{Fault::kDrop, 50000}, {Fault::kStatus, 0, 416, ""}},
       true,
       "",
       {0, 0},
       {seconds(1), seconds(1)}},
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArchiveHost host(fileBytes(kSize, 1), c.faults, c.validators);
    auto r = download(host.url());
    EXPECT_EQ(pauses_, c.pauses);
    if (c.error.empty()) {
      ASSERT_OK(r);
      EXPECT_TRUE(readFile(archive()) == host.file()) << "the server's exact bytes";
      EXPECT_EQ(host.rangeStarts(), c.starts);
      EXPECT_FALSE(zv::testing::present(partial().data));
      EXPECT_FALSE(zv::testing::present(partial().record));
    } else {
      EXPECT_THAT(r, HasErrorMessage(HasSubstr(c.error)));
      EXPECT_FALSE(zv::testing::present(archive())) << "nothing half-used";
    }
    (void)std::remove(archive().c_str());
  }
}

// A resumed GET names the version it continues, and asks only for the rest:
// what the server sends in all is the file and what was lost in flight.
TEST_F(ArchiveDownloadTest, AResumedGetNamesTheVersionAndAsksOnlyForTheRest) {
  ArchiveHost host(fileBytes(kSize, 1), {{Fault::kDrop, 60000}, {Fault::kDrop, 60000}});
  ASSERT_OK(download(host.url()));
  EXPECT_EQ(host.ifRanges(), (std::vector<std::string>{"", "\"v1\"", "\"v1\""}));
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
