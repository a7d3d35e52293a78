// Handing over to the game or to the installed launcher: start "open" and
// end this process.
#include "app/app.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace zv {

Result<> App::StartGame() {
  auto game = CheckIfGameExists();
  if (!game) return fail("game not found");
  if (auto r = startProcess("open", {"-a", *game}); !r) return r;
  exitProcess(0);
}

Result<> App::restartLauncher() {
  // No wildcard in the path, so this only asks whether an entry is there; a
  // link counts even when its target is missing.
  auto found = listMatching(launcherBundlePath());
  if (!found) return std::unexpected(found.error());
  if (found->empty()) return fail("launcher not found");
  if (auto r = startProcess("open", {found->front()}); !r) return r;
  exitProcess(0);
}

}  // namespace zv
