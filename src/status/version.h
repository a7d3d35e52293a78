// Semantic versions (2.0.0 syntax, numbers limited to 64 bits): parsing and
// precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

namespace zv {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  // Each identifier is numeric or alphanumeric.
  std::vector<std::variant<std::uint64_t, std::string>> prerelease;
  std::vector<std::string> build;
};

// The whole text must be a version: no white space, no leading "v". The error
// names the element at fault and quotes its text.
Result<Version> parseVersion(std::string_view text);

// Precedence; build metadata takes no part.
std::strong_ordering compareVersions(const Version& a, const Version& b);
bool versionsEqual(const Version& a, const Version& b);

}  // namespace zv
