// What an update check does with a status document: the launcher decision,
// then the game decision. Kept apart from the check itself so that the
// release tool can show publishers the same answer the launcher will reach.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "status/status_document.h"

namespace zv {

// What the launcher does once it has decided to go on.
struct UpdatePlan {
  enum class Action { kNothing, kUpdateLauncher, kUpdateGame };

  Action action = Action::kNothing;
  std::string url;           // the archive for an update
  bool updatesDone = false;  // the check ends with the pause and "updates_done"
  std::string signature;     // the archive's signature, for a launcher with a key
  std::string version;       // what the update brings, to be recorded once it is made
};

struct UpdateDecision {
  int caseNumber = 0;  // 1 to 9, the row of the decision table
  // The error is the one the update check fails with.
  Result<UpdatePlan> plan;
};

// The game-side facts, asked for only when the decision reaches them and in
// this order: whether the game is missing, then the recorded version.
struct LocalGameState {
  std::function<bool()> gameMissing;
  std::function<Result<std::string>()> localVersion;
};

// Whether this launcher, as it is built, has already been updated once to
// the published launcher version `published`. It still runs, so that archive
// held another launcher than announced, and updating again would only restart
// it into the same again. Unset: never.
using LauncherUpdateMade = std::function<bool(std::string_view published)>;

UpdateDecision decideUpdate(const Platform& macos, std::string_view launcherVersion,
                            const LocalGameState& local,
                            const LauncherUpdateMade& launcherUpdateMade = {});

}  // namespace zv
