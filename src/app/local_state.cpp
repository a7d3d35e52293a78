// The installation folder's own state: version.txt, leftover archives and the
// installed game bundle.
#include <cstddef>

#include "app/app.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace zv {

namespace {
constexpr char kVersionFile[] = "version.txt";
// Far above any real version; the file may have come from a server as it
// stood, and is read at every start.
constexpr std::size_t kVersionFileLimit = 64 * 1024;
}  // namespace

std::string App::versionFilePath() const {
  return joinPath(basePath(), kVersionFile);
}

Result<std::string> App::getLocalVersion() {
  auto content = readRegularFile(versionFilePath(), kVersionFileLimit);
  if (!content && content.error().isNotFound()) return std::string();
  return content;
}

Result<> App::setLocalVersion(const std::string& version) {
  return writeWholeFile(joinPath(basePath(), kVersionFile), version, 0644);
}

Result<> App::cleanup() {
  auto archives = listMatching(joinPath(basePath(), "*.zip"));
  if (!archives) return std::unexpected(archives.error());
  // Whole: a leftover of that name may be a folder an archive unpacked, with
  // anything inside, and it would otherwise stop every later update.
  for (const auto& path : *archives) {
    if (auto r = removeAll(path); !r) return r;
  }
  return {};
}

Result<std::string> App::CheckIfGameExists() {
  auto bundles = listMatching(joinPath(basePath(), "*.app"));
  if (!bundles) return std::unexpected(bundles.error());
  if (bundles->empty()) return fail("game not installed");
  return bundles->front();
}

}  // namespace zv
