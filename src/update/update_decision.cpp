#include "update/update_decision.h"

#include "status/version.h"

namespace zv {
namespace {

using Action = UpdatePlan::Action;

UpdateDecision failed(int caseNumber, Error error) {
  return {caseNumber, std::unexpected(std::move(error))};
}

// The archive, its signature and the version it brings go together.
UpdateDecision update(int caseNumber, Action action, const Platform& s) {
  const bool game = action == Action::kUpdateGame;
  return {caseNumber,
          UpdatePlan{action, game ? s.LoaderDownloadFileApp : s.LoaderDownloadFileLoader, game,
                     game ? s.CurrentSignature : s.LoaderSignature,
                     game ? s.CurrentVersion : s.LoaderCurrentVersion}};
}

UpdateDecision nothing(int caseNumber, bool updatesDone) {
  return {caseNumber, UpdatePlan{Action::kNothing, {}, updatesDone, {}, {}}};
}

// A game update ends by recording "CurrentVersion", and every later start
// parses the record: one that is not a version would stop all later updates.
// So it is checked before anything is removed or downloaded. The empty text
// records nothing: the next start reads it as no record and updates again.
Result<> checkRecordable(const std::string& currentVersion) {
  if (currentVersion.empty()) return {};
  if (auto v = parseVersion(currentVersion); !v) {
    return fail("CurrentVersion " + quoted(currentVersion) +
                " is not a valid version: " + v.error().message);
  }
  return {};
}

}  // namespace

UpdateDecision decideUpdate(const Platform& s, std::string_view launcherVersion,
                            const LocalGameState& local,
                            const LauncherUpdateMade& launcherUpdateMade) {
  if (!s.LoaderCurrentVersion.empty()) {
    auto own = parseVersion(launcherVersion);
    if (!own) return failed(1, own.error());
    auto published = parseVersion(s.LoaderCurrentVersion);
    if (!published) return failed(1, published.error());
    // Any difference updates, an older published launcher included, once:
    // after that the game is looked at as for a current launcher.
    if (!versionsEqual(*own, *published) &&
        !(launcherUpdateMade && launcherUpdateMade(s.LoaderCurrentVersion))) {
      return update(2, Action::kUpdateLauncher, s);
    }
  }

  if (s.LoaderDownloadFileApp.empty()) return nothing(3, false);

  const bool missing = local.gameMissing();
  auto localVersion = local.localVersion();
  if (!localVersion) return failed(4, localVersion.error());
  if (localVersion->empty()) {
    if (auto r = checkRecordable(s.CurrentVersion); !r) return failed(5, r.error());
    return update(5, Action::kUpdateGame, s);
  }

  auto installed = parseVersion(*localVersion);
  if (!installed) return failed(6, installed.error());
  auto current = parseVersion(s.CurrentVersion);
  if (!current) return failed(6, current.error());
  if (!versionsEqual(*installed, *current)) {
    return update(7, Action::kUpdateGame, s);
  }
  if (missing) return update(8, Action::kUpdateGame, s);
  return nothing(9, true);
}

}  // namespace zv
