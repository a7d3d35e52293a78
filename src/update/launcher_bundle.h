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

// Which launcher `bundle` holds, as a SHA-256 in hex over its Contents/Info.plist
// and every regular file directly in Contents/MacOS, each with its name and
// length (a part that is missing counts as such). Another build, or the same
// build put there by another copy, changes it only when those files differ.
// Links are not followed. Errors are those of the listing and the reads.
Result<std::string> launcherBundleDigest(const std::string& bundle);

}  // namespace zv
