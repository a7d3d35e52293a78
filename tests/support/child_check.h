// Runs a check in a forked copy of the test program: for code that may hang,
// run out of memory or must run without root's rights, so that a fault ends
// the child and fails the test instead of taking the test program with it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

namespace zv::testing {

struct ChildLimits {
  // Address space the check may add to what the test program already has
  // mapped (RLIMIT_AS); 0 for no limit. Not applied under AddressSanitizer,
  // whose shadow memory a limit would starve.
  std::size_t extraAddressSpace = 0;
  // A child still running after this long is ended and the check fails as
  // hung. A guard only: the checks wait on nothing but their own work.
  unsigned hangGuardSeconds = 60;
  // When the test program runs as root: run the check as an unprivileged
  // user, so that permission bits apply (see giveToUnprivilegedUser).
  bool unprivileged = false;
};

// When the test program runs as root: gives `tree` and everything below it to
// the user an unprivileged check runs as. Otherwise does nothing. False when
// that failed.
bool giveToUnprivilegedUser(const std::string& tree);

// `check` returns the empty text on success, otherwise what went wrong.
::testing::AssertionResult runInChild(const std::function<std::string()>& check,
                                      const ChildLimits& limits = {});

}  // namespace zv::testing
