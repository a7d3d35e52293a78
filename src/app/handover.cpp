// Handing over to the game or to the installed launcher: start "open" and
// end this process.
#include "app/app.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "update/launcher_bundle.h"

namespace zv {

Result<> App::StartGame() {
  auto game = CheckIfGameExists();
  if (!game) return fail("game not found");
  if (auto r = startProcess("open", {"-a", *game}); !r) return r;
  exitProcess(0);
}

Result<> App::restartLauncher() {
  // Opening a bundle that cannot start would end this launcher for nothing.
  if (auto r = checkLauncherBundle(launcherBundlePath()); !r) return r;
  // A new instance: while this one is still listed as running, "open" on
  // the same bundle may bring this dying one to the front instead of
  // starting the copy. It ends at once, so two never run side by side.
  if (auto r = startProcess("open", {"-n", launcherBundlePath()}); !r) return r;
  exitProcess(0);
}

}  // namespace zv
