#include "app/app.h"

namespace zv {

Result<> App::unzip(const std::string&, const std::string&) { return fail("not built yet"); }

}  // namespace zv
