// The update check the page runs once per start.
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/app.h"
#include "app/status_fetch.h"
#include "app/update_decision.h"

namespace zv {

Result<> App::CheckUpdates() {
  emit("set_version", nlohmann::json::array({settings_.launcherVersion}));

  // Only a launcher with a key of its own knows the signature members.
  auto document = fetchStatusDocument(*http_, settings_.statusURL,
                                      {.signatures = !settings_.updatePublicKey.empty()});
  if (!document) return std::unexpected(document.error());

  LocalGameState local{
      [this] { return !CheckIfGameExists().has_value(); },
      [this] { return getLocalVersion(); },
  };
  const Platform& macos = document->MacOSX;
  UpdateDecision decision = decideUpdate(macos, settings_.launcherVersion, local);
  if (!decision.plan) return std::unexpected(decision.plan.error());
  const UpdatePlan& plan = *decision.plan;

  using Action = UpdatePlan::Action;
  switch (plan.action) {
    case Action::kUpdateLauncher:
      emit("pending_updates");
      if (auto r = updateLauncher(plan.url, macos.LoaderSignature); !r) return r;
      return restartLauncher();
    case Action::kUpdateGame:
      emit("pending_updates");
      if (auto r = updateGame(plan.url, macos.CurrentSignature); !r) return r;
      // The game is in place; a version file that cannot be written only
      // means the next start updates again.
      (void)setLocalVersion(macos.CurrentVersion);
      break;
    case Action::kNothing:
      break;
  }
  if (!plan.updatesDone) return {};
  std::this_thread::sleep_for(std::chrono::seconds(1));
  emit("updates_done");
  return {};
}

}  // namespace zv
