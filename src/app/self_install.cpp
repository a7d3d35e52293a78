#include "app/app.h"

namespace zv {

Result<> App::checkInstallationFolder(const std::optional<std::string>&) { return fail("not built yet"); }

}  // namespace zv
