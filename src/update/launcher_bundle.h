// What makes a launcher bundle one that can be started: the launcher is
// restarted into a bundle, or a bundle replaces the installed one, only when
// this holds, so that a failed update never leaves the player with a launcher
// that does not open.
#pragma once

#include <string>

#include "base/error.h"

namespace zv {

// Succeeds when `bundle` (links followed) is a folder whose Contents/MacOS
// holds a regular file with an execute permission bit. Otherwise "launcher
// not found" when nothing is at `bundle`, and "launcher has no executable"
// for anything else there.
Result<> checkLauncherBundle(const std::string& bundle);

}  // namespace zv
