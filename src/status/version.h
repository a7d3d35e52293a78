// Semantic versions (2.0.0 syntax, numbers limited to 64 bits): parsing and
// precedence.
#pragma once

#include <compare>
#include <cstddef>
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

// The longest version the launcher takes, wherever one comes from: the status
// document, the version record ("version.txt", which holds a version taken
// from a status document and is read at every start) and the release tool.
// Far above any real version, and small enough that a record of it is always
// read back: build metadata has no length limit of its own.
inline constexpr std::size_t kMaxVersionBytes = 1024;

// The whole text must be a version: no white space, no leading "v", at most
// kMaxVersionBytes bytes. The error names the element at fault and quotes its
// text.
Result<Version> parseVersion(std::string_view text);

// Precedence; build metadata takes no part.
std::strong_ordering compareVersions(const Version& a, const Version& b);
bool versionsEqual(const Version& a, const Version& b);

}  // namespace zv
