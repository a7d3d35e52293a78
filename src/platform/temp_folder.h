// Fresh private folders for scratch work.
#pragma once

#include <string>

#include "base/error.h"

namespace zv {

// Makes a new folder with permissions 0700 under $TMPDIR (or /tmp), its name
// starting with `prefix`, and returns its path.
Result<std::string> makeTempFolder(const std::string& prefix);

// Makes a new folder with permissions 0700 directly in `folder`, its name `prefix`
// followed by six letters or digits, and returns its path.
Result<std::string> makeTempFolderIn(const std::string& folder, const std::string& prefix);

}  // namespace zv
