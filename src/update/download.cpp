// Downloads one update archive: its length from a HEAD answer, then a GET
// whose body goes into the file as it arrives, bounded by that length.
#include "update/download.h"

#include <cstdio>
#include <limits>
#include <thread>

#include "platform/file.h"
#include "update/stop_signal.h"

namespace zv {
namespace {

// A decimal 64-bit signed integer: an optional sign, then one or more digits.
Result<std::int64_t> parseLength(std::string_view text) {
  auto syntax = [&] { return fail("parsing " + quoted(text) + ": invalid syntax"); };
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return syntax();
  // Accumulated as a negative number, whose range is the larger one.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return syntax();
    int d = c - '0';
    if (value < (kMin + d) / 10) return fail("parsing " + quoted(text) + ": value out of range");
    value = value * 10 - d;
  }
  if (!negative) {
    if (value == kMin) return fail("parsing " + quoted(text) + ": value out of range");
    value = -value;
  }
  return value;
}

// Counts the bytes of a response body against the length its server
// announced, and fails once they pass it.
class BodyBound {
 public:
  explicit BodyBound(std::int64_t announced) : limit_(announced) {}

  Result<> take(std::size_t bytes) {
    received_ += bytes;
    // A negative announcement refuses the first byte.
    if (limit_ < 0 || received_ > static_cast<std::uint64_t>(limit_)) {
      return fail("response body longer than the announced " + std::to_string(limit_) + " bytes");
    }
    return {};
  }

 private:
  std::int64_t limit_;
  std::uint64_t received_ = 0;
};

}  // namespace

Result<std::int64_t> downloadedSize(const std::string& path) {
  auto file = File::open(path, {.access = FileAccess::kRead, .nonBlocking = true});
  if (!file) return std::unexpected(file.error());
  return file->size();
}

Result<> downloadArchive(http::Client& client, const std::string& url, const std::string& path,
                         const DownloadMonitor& monitor) {
  // Whatever took the name since it was checked, a link is not followed.
  // A failure to close it changes nothing: the archive is checked and
  // unpacked from what is read back.
  auto file = File::open(
      path, {.access = FileAccess::kReadWrite, .create = true, .truncate = true, .noFollow = true});
  if (!file) return std::unexpected(file.error());

  auto head = client.head(url);
  if (!head) return std::unexpected(head.error());
  auto total = parseLength(head->header("Content-Length"));
  if (!total) return std::unexpected(total.error());

  StopSignal stop;
  std::thread watcher;
  if (monitor) watcher = std::thread([&] { monitor(stop, *total); });

  // A body is held to the length its GET answer announces, or to the HEAD's
  // when the GET announces none (chunked, or ended by a close), which would
  // otherwise run on for as long as the server sends. The chunk that passes
  // it is refused unwritten, so a server cannot fill the disk.
  BodyBound bound(*total);
  http::HeadCheck takeGetLength = [&](const http::Response& answer) -> Result<> {
    if (auto announced = parseLength(answer.header("Content-Length")))
      bound = BodyBound(*announced);
    return {};
  };
  http::BodySink sink = [&](std::string_view chunk) -> Result<> {
    if (auto r = bound.take(chunk.size()); !r) return r;
    return file->writeAll(chunk);
  };
  auto got = client.get(url, sink, takeGetLength);
  // The monitor must be gone before the caller touches the file again.
  if (watcher.joinable()) {
    if (got) {
      stop.send();
    } else {
      stop.abort();
    }
    watcher.join();
  }
  if (!got) return std::unexpected(got.error());
  return {};
}

}  // namespace zv
