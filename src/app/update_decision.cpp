#include "app/update_decision.h"

#include "status/version.h"

namespace zv {
namespace {

UpdateDecision failed(int caseNumber, Error error) {
  UpdateDecision d;
  d.caseNumber = caseNumber;
  d.action = UpdateDecision::Action::kFail;
  d.error = std::move(error);
  return d;
}

UpdateDecision update(int caseNumber, UpdateDecision::Action action, std::string url) {
  UpdateDecision d;
  d.caseNumber = caseNumber;
  d.action = action;
  d.url = std::move(url);
  d.updatesDone = action == UpdateDecision::Action::kUpdateGame;
  return d;
}

}  // namespace

UpdateDecision decideUpdate(const Platform& s, std::string_view launcherVersion,
                            const LocalGameState& local) {
  using Action = UpdateDecision::Action;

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

  if (s.LoaderDownloadFileApp.empty()) return UpdateDecision{3, Action::kNothing, {}, {}, false};

  const bool missing = local.gameMissing();
  auto localVersion = local.localVersion();
  if (!localVersion) return failed(4, localVersion.error());
  if (localVersion->empty()) return update(5, Action::kUpdateGame, s.LoaderDownloadFileApp);

  auto installed = parseVersion(*localVersion);
  if (!installed) return failed(6, installed.error());
  auto current = parseVersion(s.CurrentVersion);
  if (!current) return failed(6, current.error());
  if (!versionsEqual(*installed, *current)) {
    return update(7, Action::kUpdateGame, s.LoaderDownloadFileApp);
  }
  if (missing) return update(8, Action::kUpdateGame, s.LoaderDownloadFileApp);
  return UpdateDecision{9, Action::kNothing, {}, {}, true};
}

}  // namespace zv
