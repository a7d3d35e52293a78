#include "app/app.h"

namespace zv {

Result<> App::downloadUpdate(const std::string&) { return fail("not built yet"); }

void App::printDownloadPercent(StopSignal&, const std::string&, std::int64_t) {}

}  // namespace zv
