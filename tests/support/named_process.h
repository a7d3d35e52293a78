// A forked copy of the test program that has given itself a short process
// name, for tests of what the process list reports. It waits until killed.
#pragma once

#include <sys/types.h>

namespace zv::testing {

// The child's pid once it runs under `name` (at most 15 characters); -1 when
// it could not be made.
pid_t spawnNamedProcess(const char* name);

}  // namespace zv::testing
