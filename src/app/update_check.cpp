// The update check the page runs once per start.
#include <chrono>
#include <thread>

#include "app/app.h"
#include "app/update_decision.h"
#include "platform/http_client.h"
#include "status/status_reader.h"

namespace zv {

Result<> App::CheckUpdates() {
  emit("set_version", nlohmann::json::array({settings_.launcherVersion}));

  // The body is read as it arrives, and the transfer ends with the
  // document's first value: what the server sends or holds after it cannot
  // delay the check or fill the memory.
  StatusReader reader;
  auto response = http::getUntilDone(
      settings_.statusURL, [&reader](std::string_view chunk) -> Result<http::BodyNeed> {
        return reader.feed(chunk) ? http::BodyNeed::kNoMore : http::BodyNeed::kMore;
      });
  if (!response) return std::unexpected(response.error());
  auto document = std::move(reader).finish();
  if (!document) return std::unexpected(document.error());

  LocalGameState local{
      [this] { return !CheckIfGameExists().has_value(); },
      [this] { return getLocalVersion(); },
  };
  const Platform& macos = document->MacOSX;
  UpdateDecision decision = decideUpdate(macos, settings_.launcherVersion, local);

  using Action = UpdateDecision::Action;
  switch (decision.action) {
    case Action::kFail:
      return std::unexpected(decision.error);
    case Action::kUpdateLauncher:
      emit("pending_updates");
      if (auto r = updateLauncher(decision.url); !r) return r;
      return restartLauncher();
    case Action::kUpdateGame:
      emit("pending_updates");
      if (auto r = updateGame(decision.url); !r) return r;
      // The game is in place; a version file that cannot be written only
      // means the next start updates again.
      (void)setLocalVersion(macos.CurrentVersion);
      break;
    case Action::kNothing:
      break;
  }
  if (!decision.updatesDone) return {};
  std::this_thread::sleep_for(std::chrono::seconds(1));
  emit("updates_done");
  return {};
}

}  // namespace zv
