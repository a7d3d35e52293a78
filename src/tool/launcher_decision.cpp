// What a launcher in the field decides, as plan and check show it.
#include "app/app_settings.h"
#include "archive/archive_name.h"
#include "tool/commands.h"

namespace zv::tool {

UpdateDecision launcherDecision(const Platform& macos, bool gameMissing,
                                const std::string& localVersion) {
  LocalGameState local{[&] { return gameMissing; },
                       [&]() -> Result<std::string> { return localVersion; }};
  UpdateDecision d = decideUpdate(macos, productSettings({}).launcherVersion, local);
  // The update procedures refuse an archive URL before they touch anything.
  if (d.plan && d.plan->action != UpdatePlan::Action::kNothing) {
    if (auto name = archiveNameFor(d.plan->url); !name) d.plan = std::unexpected(name.error());
  }
  return d;
}

std::string decisionText(const UpdateDecision& d) {
  std::string text = std::to_string(d.caseNumber) + ' ';
  if (!d.plan) return text + "error " + d.plan.error().message;
  switch (d.plan->action) {
    case UpdatePlan::Action::kNothing:
      return text + "nothing";
    case UpdatePlan::Action::kUpdateLauncher:
      return text + "update-launcher " + d.plan->url;
    case UpdatePlan::Action::kUpdateGame:
      return text + "update-game " + d.plan->url;
  }
  return text;
}

}  // namespace zv::tool
