// What the whole-program tests see of the launcher's window on the test X
// server, through the command-line tools a person would use.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace zv::testing {

// The window of `pid` titled "Zentivarollo - Launcher", waiting at most
// `limit`; empty when none appeared.
std::string findLauncherWindow(pid_t pid, std::chrono::milliseconds limit);
// Saves a picture of the window as PNG; false when that failed.
bool screenshot(const std::string& window, const std::string& png);
// The colour at (x, y) of a PNG as "#rrggbb".
std::string pixelAt(const std::string& png, int x, int y);

}  // namespace zv::testing
