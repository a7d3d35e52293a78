// The menu's Quit, on every platform.
#pragma once

namespace zv::shell {

// Ends the process at once with status 0, without the shutdown that closing
// the window runs; what the process has written is not lost.
[[noreturn]] void quitAtOnce();

}  // namespace zv::shell
