// The piece of the update procedures that looks at the running processes.
#pragma once

#include <string>

#include "base/error.h"

namespace zv {

// Fails with "game is running" while a process other than this one runs an
// executable from inside the installation folder `basePath`. A `basePath`
// that does not exist has nothing running from it; any other failure to take
// its status comes back as that error.
Result<> ensureGameNotRunning(const std::string& basePath);

}  // namespace zv
