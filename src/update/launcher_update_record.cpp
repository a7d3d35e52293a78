#include "update/launcher_update_record.h"

#include <cstddef>
#include <nlohmann/json.hpp>

#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/replace_file.h"

namespace zv {
namespace {

constexpr char kRecordName[] = "launcher-update.json";
// Two versions, a digest and their keys; anything longer is not a record of ours.
constexpr std::size_t kRecordLimit = 4096;

}  // namespace

std::string launcherUpdateRecordPath(const std::string& basePath) {
  return joinPath(basePath, kRecordName);
}

std::optional<LauncherUpdate> lastLauncherUpdate(const std::string& basePath) {
  auto text = readRegularFile(launcherUpdateRecordPath(basePath), kRecordLimit);
  if (!text) return std::nullopt;
  auto json = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  auto published = json.find("published");
  auto over = json.find("over");
  if (published == json.end() || over == json.end() || !published->is_string() ||
      !over->is_string()) {
    return std::nullopt;
  }
  LauncherUpdate update{published->get<std::string>(), over->get<std::string>(), {}};
  auto bundle = json.find("bundle");
  if (bundle != json.end() && bundle->is_string()) update.bundle = bundle->get<std::string>();
  return update;
}

bool launcherUpdateMadeFor(const std::optional<LauncherUpdate>& record, std::string_view published,
                           std::string_view launcherVersion,
                           const std::function<Result<std::string>()>& installed) {
  if (!record || record->published != published || record->over != launcherVersion ||
      record->bundle.empty()) {
    return false;
  }
  // A bundle that cannot be looked at is not known to be the one updated.
  auto digest = installed();
  return digest && *digest == record->bundle;
}

Result<> recordLauncherUpdate(const std::string& basePath, const LauncherUpdate& update) {
  const std::string path = launcherUpdateRecordPath(basePath);
  nlohmann::json json = {
      {"published", update.published}, {"over", update.over}, {"bundle", update.bundle}};
  // Versions are ASCII; anything else is replaced rather than thrown over.
  const std::string text = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (replaceFile(path, text, 0644)) return {};
  // Whatever took the record's place (a folder, a leftover of the new file)
  // must not refuse every later record: it is not ours to keep.
  if (auto r = removeAll(path); !r) return r;
  if (auto r = removeAll(path + ".new"); !r) return r;
  return replaceFile(path, text, 0644);
}

}  // namespace zv
