// The events the launcher page listens for, and the record that carries a
// download's progress to it. The page (frontend/src) spells the same names.
#pragma once

#include <nlohmann/json.hpp>

namespace zv::page_event {

inline constexpr char kSetVersion[] = "set_version";  // the launcher's own version
inline constexpr char kPendingUpdates[] = "pending_updates";
inline constexpr char kStartDownload[] = "start_download";
inline constexpr char kDownloadProgress[] = "download_progress";  // one ProgressRecord
inline constexpr char kDownloadComplete[] = "download_complete";
inline constexpr char kUpdatesDone[] = "updates_done";

// How far a download has come, in bytes, with the share in percent.
struct ProgressRecord {
  double percent = 0;
  double size = 0;
  double total = 0;
};

// The record as the page reads it: an object of three numbers.
inline nlohmann::json toJson(const ProgressRecord& record) {
  nlohmann::json out = nlohmann::json::object();
  out["percent"] = record.percent;
  out["size"] = record.size;
  out["total"] = record.total;
  return out;
}

}  // namespace zv::page_event
