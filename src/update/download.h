// Downloading an update archive the one way the launcher does it, shared by
// the update procedures and the release tool's check of a live release: a
// HEAD for the archive's size and validator, then GETs that resume where a
// broken one stopped, until the whole file is stored or the download gives up.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "platform/file.h"
#include "platform/http_client.h"
#include "update/partial_download.h"

namespace zv {

class StopSignal;

// Watches a download on a thread of its own, from its first GET until `stop`
// says the archive is stored or the download failed.
using DownloadMonitor = std::function<void(StopSignal& stop, std::int64_t total)>;

struct DownloadSettings {
  // Broken tries in a row, none of which stored a byte, before the download
  // gives up.
  int maxFruitlessTries = 6;
  // Waits between tries; tests pass one that does not sleep.
  std::function<void(std::chrono::milliseconds)> pause;
};

// The wait before the next try, after `fruitless` tries in a row that stored
// nothing new: 1, 2, 4, 8 s, then 15 s each; none after a try that did. A
// server's "Retry-After" is honoured up to 60 s.
std::chrono::milliseconds pauseBeforeRetry(int fruitless,
                                           std::optional<std::chrono::seconds> retryAfter);

class ArchiveDownload {
 public:
  // Opens the partial file (a place that cannot take it fails before any
  // request), sends the HEAD for `url`, whose "Content-Length" is the total, and finds
  // what an earlier download of the same file left in `partial`: kept when
  // its record names this URL, validator and total, removed otherwise. The
  // archive is to be stored at `archive`, beside them.
  static Result<ArchiveDownload> prepare(http::Client& client, std::string url, std::string archive,
                                         PartialDownloadFiles partial,
                                         DownloadSettings settings = {});

  std::int64_t total() const { return total_; }
  // Bytes already stored by an earlier download, which no GET asks for again.
  std::int64_t held() const { return held_; }
  // The HEAD's answer, for what the server says of ranges and validators.
  const http::Response& headAnswer() const { return head_; }

  // Downloads the rest into the partial file, trying again after a broken
  // GET, and on success moves it to the archive's place. On failure the
  // bytes and their record are kept for a later download of the same file
  // when the server named its version; otherwise they are removed. `monitor`
  // runs beside the GETs and has ended when this returns.
  Result<> run(const DownloadMonitor& monitor = {});

 private:
  ArchiveDownload() = default;
  struct Try;

  http::Client* client_ = nullptr;
  std::string url_;
  std::string archive_;
  PartialDownloadFiles partial_;
  DownloadSettings settings_;
  http::Response head_;
  std::int64_t total_ = 0;
  // The size of the whole file: the HEAD's total, or less when a GET's
  // answer says the file is smaller.
  std::int64_t expected_ = 0;
  std::int64_t held_ = 0;
  std::string validator_;
  // The partial file, open from the preparation on.
  std::unique_ptr<File> file_;
};

// The size of the file at `path` through a short-lived handle of its own,
// which does not wait should a pipe have taken the file's place.
Result<std::int64_t> downloadedSize(const std::string& path);

}  // namespace zv
