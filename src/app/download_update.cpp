// Downloads one update archive into the installation folder while a monitor
// task reports the growing file's size to the page once a second.
#include <chrono>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "update/download.h"
#include "update/stop_signal.h"

namespace zv {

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
    if (auto size = downloadedSize(path)) {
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
