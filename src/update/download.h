// Downloading an update archive the one way the launcher does it, shared by
// the update procedures and the release tool's check of a live release.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"
#include "platform/http_client.h"

namespace zv {

class StopSignal;

// Watches a download on a thread of its own, from the moment the archive's
// size is known until `stop` says the body is complete or the download
// failed.
using DownloadMonitor = std::function<void(StopSignal& stop, std::int64_t total)>;

// Stores the archive at `url` in a new or emptied file at `path`, never
// through a link: its size from a HEAD answer's "Content-Length", then a GET
// whose body is written as it arrives, whatever its status, and refused once
// it passes that size. `monitor`, when
// given, runs beside the GET and has ended when this returns.
Result<> downloadArchive(http::Client& client, const std::string& url, const std::string& path,
                         const DownloadMonitor& monitor = {});

// The size of the file at `path` through a short-lived handle of its own,
// which does not wait should a pipe have taken the file's place.
Result<std::int64_t> downloadedSize(const std::string& path);

}  // namespace zv
