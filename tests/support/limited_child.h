// Runs a piece of a test in a forked child under tight limits, so that a
// crash or a runaway allocation fails the test instead of ending the runner.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace zv::testing {

struct ChildLimits {
  std::size_t stackBytes = 512 * 1024;  // the stack of the thread the body runs on
  // Address space the child may add to what it holds at the fork. Not applied
  // under AddressSanitizer, which reserves far more than it uses.
  std::size_t extraMemoryBytes = 256u * 1024 * 1024;
  // A child still running after this long is ended, and the outcome tells
  // that it hung. A guard only: no body is meant to wait for anything.
  unsigned hangGuardSeconds = 60;
  // When the runner is root: the body runs as an unprivileged user, so that
  // permission bits apply (see giveToUnprivilegedUser).
  bool unprivileged = false;
};

struct ChildOutcome {
  bool exitedNormally = false;  // false after a signal or an abort
  std::string report;           // what the body returned; empty means it passed
  std::string describe() const;
};

// When the runner is root: gives `tree` and everything below it to the user
// an unprivileged body runs as. Otherwise does nothing. False on failure.
bool giveToUnprivilegedUser(const std::string& tree);

// Forks; the child runs `body` on a thread of its own with the given stack and
// memory limits and hands its text back to the parent.
ChildOutcome runInLimitedChild(const std::function<std::string()>& body, ChildLimits limits = {});

}  // namespace zv::testing
