#include "app/app.h"

namespace zv {

Result<> App::CheckUpdates() { return fail("not built yet"); }

}  // namespace zv
