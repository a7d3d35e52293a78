// Fresh private folders for scratch work.
#pragma once

#include <string>

#include "base/error.h"

namespace zv {

// Makes a new folder with mode 0700 under $TMPDIR (or /tmp), its name
// starting with `prefix`, and returns its path.
Result<std::string> makeTempDir(const std::string& prefix);

}  // namespace zv
