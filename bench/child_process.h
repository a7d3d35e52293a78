// The program a benchmark measures, run as a child and ended with everything
// it started.
#pragma once

#include <sys/types.h>

#include <vector>

namespace zv::bench {

// Forks and execs `argv` (ended by a null pointer) in a process group of its
// own, with its output thrown away unless ZV_BENCH_CHILD_OUTPUT is set. A
// program that cannot be run says why and ends with status 127.
pid_t startChild(const std::vector<char*>& argv);

// Asks the child's whole group to end, gives the child five seconds, then
// kills what is left of the group.
void stopChild(pid_t pid);

}  // namespace zv::bench
