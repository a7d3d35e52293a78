// The installation folder's own state: version.txt, leftover archives and the
// installed game bundle.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "app/app.h"
#include "archive/archive_name.h"
#include "archive/staging.h"
#include "platform/file.h"
#include "platform/file_copy.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "status/version.h"

namespace zv {

namespace {
// Writes `version` to `temp`, a new file, and renames it over `record`. An
// existing record's permission bits carry over, as they did when it was
// written in place; a new one gets 0644 less the creation mask.
Result<> writeRecord(const std::string& temp, const std::string& record,
                     const std::string& version) {
  auto file = File::open(temp, {.access = FileAccess::kWrite,
                                .create = true,
                                .exclusive = true,
                                .noFollow = true,
                                .mode = 0644});
  if (!file) return std::unexpected(file.error());
  if (auto r = file->writeAll(version); !r) return r;
  if (auto old = entryStatus(record); old && old->kind == FileKind::kRegular) {
    if (auto r = changeMode(temp, old->permissions); !r) return r;
  }
  if (auto r = flushToDevice(*file); !r) return r;
  if (auto r = file->close(); !r) return r;
  return renamePath(temp, record);
}

}  // namespace

std::string App::versionFilePath() const {
  return joinPath(basePath(), kVersionFileName);
}

std::string App::updateLockPath() const {
  return joinPath(basePath(), kUpdateLockName);
}

Result<std::string> App::getLocalVersion() {
  // A record that cannot be read back (longer than any version, not a regular
  // file, unreadable) is no record: the game is installed again and the
  // record written anew, where failing would stop every later update.
  return readRegularFile(versionFilePath(), kMaxVersionBytes).value_or(std::string());
}

Result<> App::setLocalVersion(const std::string& version) {
  // Written beside the record, flushed and renamed over it: a crash or a full
  // disk leaves the old record or the new one, never an empty or partial one.
  auto staging = makeStagingFolder(basePath());
  if (!staging) return std::unexpected(staging.error());
  auto written = writeRecord(joinPath(*staging, kVersionFileName), versionFilePath(), version);
  (void)removeAll(*staging);
  return written;
}

Result<> App::cleanup() {
  // Staging folders of updates that did not finish, here and where the
  // launcher is unpacked. No listing takes them for anything, so one that
  // cannot go now is tried again next time instead of stopping every update.
  // An installed entry that an interrupted replacement had set aside goes
  // back first, so that a crash mid-swap never costs the player the launcher.
  for (const std::string& folder : {basePath(), settings().applicationsFolder}) {
    putBackSetAside(folder);
    auto entries = listMatching(joinPath(folder, std::string(kStagingPrefix) + "*"));
    for (const auto& path : entries.value_or(std::vector<std::string>{})) (void)removeAll(path);
  }
  // Listed by their endings, so that the list grows with the leftovers only,
  // not with everything else in the folder.
  std::vector<std::string> archives;
  for (const char* pattern : {"*.zip", "*.zip\\?*", "*.zip#*"}) {
    auto found = listMatching(joinPath(basePath(), pattern));
    if (!found) return std::unexpected(found.error());
    for (auto& path : *found) {
      if (isLeftoverArchiveName(baseName(path))) archives.push_back(std::move(path));
    }
  }
  std::sort(archives.begin(), archives.end());
  archives.erase(std::unique(archives.begin(), archives.end()), archives.end());
  // Whole: a leftover of that name may be a folder an archive unpacked, with
  // anything inside, and it would otherwise stop every later update.
  for (const auto& path : archives) {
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
