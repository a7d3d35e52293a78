// Replacing the installed game or the launcher bundle with a downloaded archive.
#include "app/update_procedures.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/app.h"
#include "archive/archive_name.h"
#include "archive/merge_tree.h"
#include "archive/staging.h"
#include "platform/disk_space.h"
#include "platform/file_system.h"
#include "platform/folder_identity.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/process_list.h"
#include "update/launcher_bundle.h"
#include "update/launcher_update_record.h"

namespace zv {

// The game counts as running when a process other than this one runs an
// executable from inside the installation folder, whatever its name: a game
// may call its executable anything. Inside is judged by identity, so another
// spelling of the same folder (letter case, a link) is still inside.
Result<> ensureGameNotRunning(const std::string& basePath) {
  auto processes = listProcesses();
  if (!processes) return std::unexpected(processes.error());
  auto base = fileStatus(basePath);
  // Nothing runs from a folder that is not there; one that cannot be looked at
  // may hold the running game, so that failure stops the update.
  if (!base && base.error().isNotFound()) return {};
  if (!base) return std::unexpected(base.error());
  for (const auto& p : *processes) {
    if (p.pid == currentProcessId() || p.executable.empty()) continue;
    // An executable that cannot be examined is not known to be the game.
    if (auto inside = liesWithin(p.executable, *base); inside && *inside) {
      return fail("game is running");
    }
  }
  return {};
}

namespace {

// The room that removing the installed games gives back; none counted when
// it cannot be told, so that the check never counts on room that may not come.
std::uint64_t installedGamesRoom(const std::string& basePath) {
  std::uint64_t room = 0;
  for (const auto& bundle :
       listMatching(joinPath(basePath, "*.app")).value_or(std::vector<std::string>{})) {
    auto freed = spaceFreedByRemoving(bundle);
    if (!freed) return 0;
    room += *freed;
  }
  return room;
}

// Takes every installed game out of the listing in one step each, then
// deletes it: no half-deleted bundle is ever taken for the game. A move that
// is refused changes nothing; what cannot be deleted is left for the next
// clean-up.
Result<> removeInstalledGames(const std::string& basePath) {
  auto bundles = listMatching(joinPath(basePath, "*.app"));
  if (!bundles) return std::unexpected(bundles.error());
  if (bundles->empty()) return {};
  auto aside = setAside(basePath, *bundles);
  if (!aside) return std::unexpected(aside.error());
  (void)removeAll(*aside);
  return {};
}

// Merges the unpacked entries from `staging` into `folder` (merge_tree.h), so
// that the player's own files beside and inside the archive's folders stay.
// Every clash is found before anything moves, so a refused archive leaves
// `folder` as it was. Bundles, which the update removed first, go in last,
// each by one rename: when a move fails, no new bundle stands beside an
// incomplete rest of the archive.
Result<> moveIntoPlace(const std::string& staging, const std::string& folder) {
  auto entries = listFolder(staging);
  if (!entries) return std::unexpected(entries.error());
  auto bundles = std::stable_partition(entries->begin(), entries->end(), [](const FolderEntry& e) {
    return !e.name.ends_with(".app");
  });
  for (auto e = entries->begin(); e != bundles; ++e) {
    if (auto r = checkMergeable(staging, folder, e->name); !r) return r;
  }
  for (auto e = entries->begin(); e != bundles; ++e) {
    if (auto r = mergeByRename(staging, folder, e->name); !r) return r;
  }
  for (auto e = bundles; e != entries->end(); ++e) {
    if (auto r = replaceByRename(folder, joinPath(staging, e->name), joinPath(folder, e->name));
        !r) {
      return r;
    }
  }
  return {};
}

}  // namespace

Result<> App::updateGame(const std::string& url, std::string_view signature) {
  auto archive = fetchArchive(
      url, signature, basePath(),
      // Deleting the bundle of a game the player is in would pull it from under them.
      [this] { return ensureGameNotRunning(basePath()); },
      // Before the download, so that a failed one leaves no game behind.
      [this] { return removeInstalledGames(basePath()); },
      // The game's own room counts: a disk that holds the game and little
      // more must still take its update, as it did when the game went first.
      [this] { return installedGamesRoom(basePath()); });
  if (!archive) return std::unexpected(archive.error());
  // The game is unpacked for the folder of the launcher's own records, which
  // only a finished update (or the check holding the lock) may write.
  auto staging = unzip(*archive, basePath(),
                       {{versionFilePath(), "the version record"},
                        {launcherUpdateRecordPath(basePath()), "the launcher update record"},
                        {updateLockPath(), "the update lock"}});
  if (!staging) return std::unexpected(staging.error());
  auto placed = moveIntoPlace(*staging, basePath());
  (void)removeAll(*staging);
  if (!placed) return placed;
  (void)removeEntry(*archive);
  return {};
}

Result<> App::updateLauncher(const std::string& url, std::string_view signature) {
  const std::string& apps = settings().applicationsFolder;
  auto archive = fetchArchive(url, signature, apps);
  if (!archive) return std::unexpected(archive.error());
  auto staging = unzip(*archive, apps);
  if (!staging) return std::unexpected(staging.error());
  // Only a bundle that can be started replaces the installed one; whatever
  // else the archive holds has no place in the applications folder.
  std::string incoming = joinPath(*staging, baseName(launcherBundlePath()));
  Result<> replaced = checkLauncherBundle(incoming);
  if (replaced) replaced = replaceByRename(apps, incoming, launcherBundlePath());
  (void)removeAll(*staging);
  if (!replaced) return replaced;
  (void)removeEntry(*archive);
  return {};
}

}  // namespace zv
