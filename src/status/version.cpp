/*
 * Parses semantic version text into a Version and orders two versions by precedence. parseVersion
 * splits the core at the first two dots, cuts build metadata at the first '+', and then cuts the
 * pre-release at the first '-' before that. Each part is checked with parseNumber or the
 * identifier character set. compareVersions compares major, minor and patch, then the pre-release
 * identifiers; the build list is kept but never compared.
 */
#include "status/version.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

namespace zv {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool allDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), isDigit);
}

bool isIdentifierChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Digits only, no leading zero, at most 2^64-1. An empty text passes the
// first two tests and fails the last.
bool parseNumber(std::string_view s, std::uint64_t& value) {
  if (!allDigits(s)) return false;
  if (s.size() > 1 && s[0] == '0') return false;
  // For example, "0" passes, "007" fails the leading-zero test, and "18446744073709551616" fails
  // in from_chars as out of range.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size();
}

// Always yields at least one part and keeps empty ones: "" gives one empty part and "a..b" gives
// three, so callers see empty identifiers and can refuse them.
std::vector<std::string_view> splitDots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

}  // namespace

Result<Version> parseVersion(std::string_view text) {
  if (text.empty()) return fail("empty version");
  if (text.size() > kMaxVersionBytes) {
    return fail("version longer than " + std::to_string(kMaxVersionBytes) +
                " bytes: " + quoted(text));
  }
  auto dot1 = text.find('.');
  if (dot1 == std::string_view::npos) return fail("missing minor number in " + quoted(text));
  auto dot2 = text.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) return fail("missing patch number in " + quoted(text));

  Version v;
  auto majorText = text.substr(0, dot1);
  if (!parseNumber(majorText, v.major)) return fail("invalid major number " + quoted(majorText));
  auto minorText = text.substr(dot1 + 1, dot2 - dot1 - 1);
  if (!parseNumber(minorText, v.minor)) return fail("invalid minor number " + quoted(minorText));

  auto rest = text.substr(dot2 + 1);
  std::string_view buildText, preText;
  bool hasBuild = false, hasPre = false;
  // The '+' is cut first, so a '-' inside build metadata stays there: "1.2.3-rc.1+b-7" gives build
  // "b-7", pre-release "rc.1" and patch "3".
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    hasBuild = true;
    buildText = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
  }
  if (auto minus = rest.find('-'); minus != std::string_view::npos) {
    hasPre = true;
    preText = rest.substr(minus + 1);
    rest = rest.substr(0, minus);
  }
  if (!parseNumber(rest, v.patch)) return fail("invalid patch number " + quoted(rest));

  if (hasPre) {
    for (auto id : splitDots(preText)) {
      const bool numeric = !id.empty() && allDigits(id);
      std::uint64_t n = 0;
      // A numeric identifier with a leading zero or over 64 bits fails parseNumber and, being
      // numeric, is not taken as text either, so "01" is an error.
      if (numeric && parseNumber(id, n)) {
        v.prerelease.emplace_back(n);
      } else if (!id.empty() && !numeric && std::all_of(id.begin(), id.end(), isIdentifierChar)) {
        v.prerelease.emplace_back(std::string(id));
      } else {
        return fail("invalid pre-release identifier " + quoted(id));
      }
    }
  }
  if (hasBuild) {
    for (auto id : splitDots(buildText)) {
      // Build identifiers may have leading zeros and stay text; only empty ones, or ones with
      // other characters, are refused.
      if (id.empty() || !std::all_of(id.begin(), id.end(), isIdentifierChar)) {
        return fail("invalid build identifier " + quoted(id));
      }
      v.build.emplace_back(id);
    }
  }
  return v;
}

std::strong_ordering compareVersions(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release comes after every pre-release of the same core.
  if (a.prerelease.empty() || b.prerelease.empty()) {
    // false orders before true, so the side without a pre-release, the release, is greater; two
    // releases compare equal.
    return a.prerelease.empty() <=> b.prerelease.empty();
  }
  // Identifier by identifier: numbers before text, numbers by value, text
  // byte by byte (std::string compares as unsigned char); a proper prefix
  // comes first. Spelt out, as libc++ before 17 (Xcode 15) has no <=> for
  // vectors.
  for (std::size_t i = 0; i < a.prerelease.size() && i < b.prerelease.size(); ++i) {
    const auto& x = a.prerelease[i];
    const auto& y = b.prerelease[i];
    // The variant holds the number at index 0, so a numeric identifier orders before a text one.
    if (x.index() != y.index()) return x.index() <=> y.index();
    if (const auto* n = std::get_if<std::uint64_t>(&x)) {
      if (auto c = *n <=> std::get<std::uint64_t>(y); c != 0) return c;
    } else if (auto c = std::get<std::string>(x).compare(std::get<std::string>(y)) <=> 0; c != 0) {
      return c;
    }
  }
  // When all shared identifiers are equal, the shorter list comes first, so "alpha" precedes
  // "alpha.1".
  return a.prerelease.size() <=> b.prerelease.size();
}

bool versionsEqual(const Version& a, const Version& b) {
  // Build metadata is ignored, so "1.0.0+a" and "1.0.0+b" are equal.
  return compareVersions(a, b) == 0;
}

}  // namespace zv
