#include "app/app.h"

namespace zv {

Result<> App::StartGame() { return fail("not built yet"); }

Result<> App::restartLauncher() { return fail("not built yet"); }

}  // namespace zv
