/*
 * Decides whether the launcher, the game or nothing is updated, using the published platform facts
 * and the local game state, and tags each outcome with a case number from 1 to 9. The launcher is
 * compared first, and when it differs the game is never looked at. The game is looked at only when
 * a game archive URL is published. A failure carries the first error met and no plan.
 */
#include "app/update_decision.h"

#include "status/version.h"

namespace zv {
namespace {

using Action = UpdatePlan::Action;

UpdateDecision failed(int caseNumber, Error error) {
  return {caseNumber, std::unexpected(std::move(error))};
}

UpdateDecision update(int caseNumber, Action action, std::string url) {
  // updatesDone is true only for a game update: kUpdateLauncher gives false and kUpdateGame gives
  // true.
  return {caseNumber, UpdatePlan{action, std::move(url), action == Action::kUpdateGame}};
}

UpdateDecision nothing(int caseNumber, bool updatesDone) {
  return {caseNumber, UpdatePlan{Action::kNothing, {}, updatesDone}};
}

}  // namespace

UpdateDecision decideUpdate(const Platform& s, std::string_view launcherVersion,
                            const LocalGameState& local) {
  if (!s.LoaderCurrentVersion.empty()) {
    auto own = parseVersion(launcherVersion);
    if (!own) return failed(1, own.error());
    auto published = parseVersion(s.LoaderCurrentVersion);
    if (!published) return failed(1, published.error());
    // Any difference updates, an older published launcher included.
    if (!versionsEqual(*own, *published)) {
      return update(2, Action::kUpdateLauncher, s.LoaderDownloadFileLoader);
    }
  }

  if (s.LoaderDownloadFileApp.empty()) return nothing(3, false);

  // This is asked before the version is read, although it is used only at the last step, so the
  // two game facts are always queried in this order.
  const bool missing = local.gameMissing();
  auto localVersion = local.localVersion();
  if (!localVersion) return failed(4, localVersion.error());
  // An empty version record means no installed version, so the game updates without CurrentVersion
  // being parsed; it may then hold anything.
  if (localVersion->empty()) return update(5, Action::kUpdateGame, s.LoaderDownloadFileApp);

  auto installed = parseVersion(*localVersion);
  if (!installed) return failed(6, installed.error());
  auto current = parseVersion(s.CurrentVersion);
  if (!current) return failed(6, current.error());
  if (!versionsEqual(*installed, *current)) {
    return update(7, Action::kUpdateGame, s.LoaderDownloadFileApp);
  }
  if (missing) return update(8, Action::kUpdateGame, s.LoaderDownloadFileApp);
  return nothing(9, true);
}

}  // namespace zv
