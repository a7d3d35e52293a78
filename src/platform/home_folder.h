// Where the user's own files live.
#pragma once

#include <string>

#include "base/error.h"

namespace zv {

// The home folder of the user database's record for the real user ID; the
// environment (HOME) is not consulted, so a launcher started with another
// environment still finds its installation.
Result<std::string> homeFolder();

}  // namespace zv
