// A child process under a short process name of the test's choice, for tests
// of what the process list reports; it waits until killed. On Linux it is a
// forked copy of the test program that renamed itself, on macOS a copy of a
// program under that name.
#pragma once

#include <sys/types.h>

namespace zv::testing {

// The child's pid once it runs under `name` (at most 15 characters); -1 when
// it could not be made.
pid_t spawnNamedProcess(const char* name);

}  // namespace zv::testing
