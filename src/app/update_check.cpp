// The update check the page runs once per start.
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "app/app.h"
#include "app/page_events.h"
#include "platform/busy_activity.h"
#include "platform/file_lock.h"
#include "platform/paths.h"
#include "update/launcher_bundle.h"
#include "update/launcher_update_record.h"
#include "update/partial_download.h"
#include "update/status_fetch.h"
#include "update/update_decision.h"

namespace zv {
namespace {

// Held for the whole check: two launchers started at once would otherwise
// download and unpack side by side, and one could start a bundle the other is
// removing. The second waits here, on its call's task, and then decides on
// what the first left. Nothing is held without an installation folder, which
// has nothing to guard; the system drops the lock of a launcher that dies.
Result<std::optional<FileLock>> lockUpdates(const std::string& lockPath) {
  auto lock = FileLock::acquire(lockPath);
  if (lock) return std::optional<FileLock>(std::move(*lock));
  if (lock.error().isNotFound()) return std::optional<FileLock>();
  return std::unexpected(lock.error());
}

}  // namespace

Result<> App::CheckUpdates() {
  // Up to the hand-over or the end of the check, however it ends: a launcher
  // covered or minimised during a long download must not be slowed down.
  BusyActivity busy("checking for and installing updates");
  emit(page_event::kSetVersion, nlohmann::json::array({settings_.launcherVersion}));

  auto lock = lockUpdates(updateLockPath());
  if (!lock) return std::unexpected(lock.error());

  // Only a launcher with a key of its own knows the signature members.
  auto document = fetchStatusDocument(*http_, settings_.statusURL,
                                      {.signatures = !settings_.updatePublicKey.empty()});
  if (!document) return std::unexpected(document.error());

  LocalGameState local{
      [this] { return !CheckIfGameExists().has_value(); },
      [this] { return getLocalVersion(); },
  };
  LauncherUpdateMade launcherUpdateMade = [this](std::string_view published) {
    return launcherUpdateMadeFor(lastLauncherUpdate(basePath()), published,
                                 settings_.launcherVersion,
                                 [this] { return launcherBundleDigest(launcherBundlePath()); });
  };
  UpdateDecision decision =
      decideUpdate(document->MacOSX, settings_.launcherVersion, local, launcherUpdateMade);
  if (!decision.plan) return std::unexpected(decision.plan.error());
  const UpdatePlan& plan = *decision.plan;

  using Action = UpdatePlan::Action;
  switch (plan.action) {
    case Action::kUpdateLauncher:
      emit(page_event::kPendingUpdates);
      if (auto r = updateLauncher(plan.url, plan.signature); !r) return r;
      // Before the restart: should the new bundle be this same launcher
      // again, the restarted one must not update once more. Keyed to the
      // bundle, so that a launcher installed there later is not held back.
      {
        auto installed = launcherBundleDigest(launcherBundlePath());
        if (!installed) return std::unexpected(installed.error());
        if (auto r = recordLauncherUpdate(basePath(),
                                          {plan.version, settings_.launcherVersion, *installed});
            !r) {
          return r;
        }
      }
      return restartLauncher();
    case Action::kUpdateGame:
      emit(page_event::kPendingUpdates);
      if (auto r = updateGame(plan.url, plan.signature); !r) return r;
      // The game is in place; a version file that cannot be written only
      // means the next start updates again.
      (void)setLocalVersion(plan.version);
      break;
    case Action::kNothing:
      // A download broken off earlier is of no more use.
      discardPartialDownload(partialDownloadFiles(basePath()));
      break;
  }
  if (!plan.updatesDone) return {};
  std::this_thread::sleep_for(std::chrono::seconds(1));
  emit(page_event::kUpdatesDone);
  return {};
}

Result<> App::startGameAfterCheck() {
  // A check in progress goes on to its end, a launcher update's restart
  // included, before the game is started.
  {
    auto lock = lockUpdates(updateLockPath());
    if (!lock) return std::unexpected(lock.error());
  }
  return StartGame();
}

}  // namespace zv
