// Downloads one update archive into the installation folder while a monitor
// task reports the growing file's size to the page once a second.
#include "app/download.h"

#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/app.h"
#include "app/stop_signal.h"
#include "platform/file.h"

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

// The size of the file at `path` through a short-lived handle of its own,
// which does not wait should a pipe have taken the file's place.
Result<std::int64_t> currentSize(const std::string& path) {
  auto file = File::open(path, {.access = FileAccess::kRead, .nonBlocking = true});
  if (!file) return std::unexpected(file.error());
  return file->size();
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

  // The client ends a body at the length its GET answer announces; one that
  // announces none (chunked, or ended by a close) would run on for as long as
  // the server sends. It is held to the HEAD's length, and the chunk that
  // passes it is refused unwritten, so a server cannot fill the disk.
  BodyBound bound(*total);
  http::BodySink sink = [&](std::string_view chunk) -> Result<> {
    if (auto r = bound.take(chunk.size()); !r) return r;
    return file->writeAll(chunk);
  };
  auto got = client.get(url, sink);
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

Result<> App::downloadUpdate(const std::string& url) {
  auto target = archivePathFor(url);
  if (!target) return std::unexpected(target.error());
  const std::string& path = *target;
  emit("start_download");
  // "download_complete" comes only from a complete body.
  return downloadArchive(*http_, url, path, [&](StopSignal& stop, std::int64_t total) {
    printDownloadPercent(stop, path, total);
  });
}

void App::printDownloadPercent(StopSignal& stop, const std::string& path, std::int64_t total) {
  for (;;) {
    switch (stop.tryReceive()) {
      case StopSignal::Message::kDone:
        emit("download_complete");
        return;
      case StopSignal::Message::kAborted:
        return;
      case StopSignal::Message::kNone:
        break;
    }
    if (auto size = currentSize(path)) {
      double shown = *size == 0 ? 1.0 : static_cast<double>(*size);
      double whole = static_cast<double>(total);
      nlohmann::json record = nlohmann::json::object();
      record["percent"] = shown / whole * 100;
      record["size"] = shown;
      record["total"] = whole;
      emit("download_progress", nlohmann::json::array({record}));
    }
    // A stop cuts the sleep short; without one the samples stay a second apart.
    stop.sleepFor(std::chrono::seconds(1));
  }
}

}  // namespace zv
