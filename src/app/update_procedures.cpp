#include "app/app.h"

namespace zv {

Result<> App::updateGame(const std::string&) { return fail("not built yet"); }

Result<> App::updateLauncher(const std::string&) { return fail("not built yet"); }

}  // namespace zv
