/*
 * Tests for parseVersion, compareVersions and versionsEqual. Accepted texts are checked field by
 * field: three 64-bit numbers, pre-release identifiers held as a number or as text, and build
 * identifiers held as text. A rejected text must give exactly one message, which names the first
 * failing part and quotes its text with escapes. A text over kMaxVersionBytes is refused whole.
 * The ordering tests parse through the helper parsed, which records a failed parse but still
 * returns a Version so the comparisons go on.
 */
#include "status/version.h"

#include <gtest/gtest.h>

#include <string>

#include "support/result_matchers.h"

namespace zv {
namespace {

TEST(ParseVersion, AcceptsValidVersions) {
  using Id = std::variant<std::uint64_t, std::string>;
  struct Case {
    std::string text;
    std::uint64_t major, minor, patch;
    std::vector<Id> prerelease;
    std::vector<std::string> build;
  };
  // Leading zeros are allowed in build identifiers ("001") and in alphanumeric pre-release
  // identifiers ("0a", "00a"), never in numbers. The largest uint64_t value is accepted in every
  // numeric place, while a longer digit run is fine as build metadata because it stays text.
  const Case cases[] = {
      {"0.0.0", 0, 0, 0, {}, {}},
      {"1.0.7", 1, 0, 7, {}, {}},
      {"10.20.30", 10, 20, 30, {}, {}},
      {"1.0.0-alpha.1", 1, 0, 0, {Id("alpha"), Id(1u)}, {}},
      {"1.0.0-0.3.7", 1, 0, 0, {Id(0u), Id(3u), Id(7u)}, {}},
      {"1.0.0-rc-1", 1, 0, 0, {Id("rc-1")}, {}},
      {"1.0.0+001", 1, 0, 0, {}, {"001"}},
      {"1.0.0-beta+exp.sha.5", 1, 0, 0, {Id("beta")}, {"exp", "sha", "5"}},
      {"1.2.3-0a.-.00a", 1, 2, 3, {Id("0a"), Id("-"), Id("00a")}, {}},
      {"1.2.3+a-b-c.-", 1, 2, 3, {}, {"a-b-c", "-"}},
      {"1.2.3-x+y-z", 1, 2, 3, {Id("x")}, {"y-z"}},
      {"18446744073709551615.18446744073709551615.18446744073709551615-18446744073709551615",
       18446744073709551615u,
       18446744073709551615u,
       18446744073709551615u,
       {Id(18446744073709551615u)},
       {}},
      {"1.0.0+18446744073709551616000", 1, 0, 0, {}, {"18446744073709551616000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parseVersion(c.text);
    // ASSERT_OK returns from the test at the first failed parse, so no later line dereferences an
    // empty result.
    ASSERT_OK(v);
    EXPECT_EQ(v->major, c.major);
    EXPECT_EQ(v->minor, c.minor);
    EXPECT_EQ(v->patch, c.patch);
    EXPECT_EQ(v->prerelease, c.prerelease);
    EXPECT_EQ(v->build, c.build);
  }
}

// The error names the first element that fails, in the order the parts are
// tested, and quotes its text.
TEST(ParseVersion, RejectsWithTheFirstFault) {
  struct Case {
    std::string text, error;
  };
  // The cases fix the order of the checks: the part count first, then major, minor, patch,
  // pre-release and build, so "1.0.x-01+$" blames only the patch. The patch runs to the first '-'
  // or '+', which makes "7.1" one patch. The pre-release ends at the first '+' and the build takes
  // the rest, so "a+b" is one identifier. Control bytes, non-ASCII bytes and quotes are escaped
  // when quoted, and whitespace is never trimmed.
  const Case cases[] = {
      {"", "empty version"},
      {"1", "missing minor number in \"1\""},
      {"1.0", "missing patch number in \"1.0\""},
      {"v1.0.7", "invalid major number \"v1\""},
      {"01.0.7", "invalid major number \"01\""},
      {".0.7", "invalid major number \"\""},
      {"18446744073709551616.0.0", "invalid major number \"18446744073709551616\""},
      {"99999999999999999999999.0.0", "invalid major number \"99999999999999999999999\""},
      {"-1.0.0", "invalid major number \"-1\""},
      {"1.00.0", "invalid minor number \"00\""},
      {"1..0", "invalid minor number \"\""},
      {"1.18446744073709551616.0", "invalid minor number \"18446744073709551616\""},
      {"1.0.7.1", "invalid patch number \"7.1\""},
      {"1.0.", "invalid patch number \"\""},
      {"1.0.07", "invalid patch number \"07\""},
      {"1.0.18446744073709551616", "invalid patch number \"18446744073709551616\""},
      {"1.0.7\n", "invalid patch number \"7\\x0a\""},
      {" 1.0.7", "invalid major number \" 1\""},
      {"1.0.7 ", "invalid patch number \"7 \""},
      {"1.0.x-01+$", "invalid patch number \"x\""},
      {"1.0.7-", "invalid pre-release identifier \"\""},
      {"1.0.7-+b", "invalid pre-release identifier \"\""},
      {"1.0.7-a..b", "invalid pre-release identifier \"\""},
      {"1.0.7-a.", "invalid pre-release identifier \"\""},
      {"1.0.7-01", "invalid pre-release identifier \"01\""},
      {"1.0.7-beta_1", "invalid pre-release identifier \"beta_1\""},
      {"1.0.7-18446744073709551616", "invalid pre-release identifier \"18446744073709551616\""},
      {"1.0.7-a.01+$", "invalid pre-release identifier \"01\""},
      {"1.0.7-\xc3\xa9", "invalid pre-release identifier \"\\xc3\\xa9\""},
      {"1.0.7+", "invalid build identifier \"\""},
      {"1.0.7+a..b", "invalid build identifier \"\""},
      {"1.0.7+a+b", "invalid build identifier \"a+b\""},
      {"1.0.7+a_b", "invalid build identifier \"a_b\""},
      {"1.0.7-a+b\"c", "invalid build identifier \"b\\\"c\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parseVersion(c.text);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().message, c.error);
  }
}

// One bound for every version, so that whatever is recorded is read back: a
// longer text is refused as a whole, before any of its parts is looked at,
// and only a short prefix of it is quoted.
TEST(ParseVersion, RefusesAVersionLongerThanTheBoundQuotingOnlyAPrefix) {
  // 1 << 20 is 1048576 bytes, far over the bound, so the length must be checked before any search
  // for dots.
  const std::string big(1 << 20, '\0');  // as a version file of NUL bytes reads
  const std::string digits(1 << 20, '9');
  std::string nulPrefix;
  for (int i = 0; i < 64; ++i) nulPrefix += "\\x00";
  const std::string cutNuls = "\"" + nulPrefix + "\"\xE2\x80\xA6";
  const std::string cutDigits = "\"" + std::string(64, '9') + "\"\xE2\x80\xA6";
  const std::string tooLong = "version longer than 1024 bytes: ";
  // Valid but for its length: build metadata has no limit of its own.
  const std::string longBuild = "2.4.1+" + std::string(kMaxVersionBytes - 5, 'a');
  // The quoted prefix is always 64 bytes of the input, however long escaping makes them: 64 NULs
  // of four characters each, "1.0." plus 60 NULs, or "2.4.1+" plus 58 letters. longBuild is 6 +
  // (kMaxVersionBytes - 5) bytes, one over the bound.
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  } cases[] = {
      {"no dot at all", big, tooLong + cutNuls},
      {"huge major number", digits + ".0.0", tooLong + cutDigits},
      {"huge patch", "1.0." + big,
       tooLong + "\"1.0." + nulPrefix.substr(0, 60 * 4) + "\"\xE2\x80\xA6"},
      {"one byte over, valid otherwise", longBuild,
       tooLong + "\"2.4.1+" + std::string(58, 'a') + "\"\xE2\x80\xA6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = parseVersion(c.text);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().message, c.error);
  }
  // Dropping one letter leaves exactly kMaxVersionBytes bytes, which parses; the one build
  // identifier is then that length less the 6 bytes of "2.4.1+".
  auto atTheBound = parseVersion(longBuild.substr(0, kMaxVersionBytes));
  ASSERT_OK(atTheBound);
  EXPECT_EQ(atTheBound->build.front().size(), kMaxVersionBytes - 6);
}

// EXPECT rather than ASSERT, because a helper that returns a value cannot use ASSERT; a failed
// parse is recorded with its text, and a default Version is returned so the caller's comparisons
// still run.
Version parsed(const std::string& text) {
  auto v = parseVersion(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(Version{});
}

// Each version comes before the next one.
TEST(CompareVersions, FollowsPrecedenceOrder) {
  // Pre-releases sort below their release. Numeric identifiers sort below alphanumeric ones and by
  // value ("2" before "10"), and alphanumeric ones sort by bytes ("Alpha" before "alpha"). A list
  // that extends an equal prefix sorts after it ("alpha" before "alpha.1"), and "alpha.beta"
  // precedes "alpha0" because "alpha" is a byte prefix of "alpha0".
  const char* ordered[] = {
      "0.0.0",         "0.0.1",
      "0.1.0",         "0.9.9",
      "1.0.0-0",       "1.0.0-2",
      "1.0.0-10",      "1.0.0-18446744073709551615",
      "1.0.0-Alpha",   "1.0.0-alpha",
      "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-alpha0",  "1.0.0-beta",
      "1.0.0-beta.2",  "1.0.0-beta.11",
      "1.0.0-rc.1",    "1.0.0",
      "1.0.6",         "1.0.7",
      "1.0.8",         "1.2.0",
      "1.10.0",        "2.0.0",
      "10.0.0",        "18446744073709551615.0.0",
  };
  const std::size_t n = std::size(ordered);
  // Every ordered pair, the diagonal included, is compared, so compareVersions must match i <=> j
  // both ways and versionsEqual must hold only where i == j.
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      SCOPED_TRACE(std::string(ordered[i]) + " vs " + ordered[j]);
      auto order = compareVersions(parsed(ordered[i]), parsed(ordered[j]));
      EXPECT_EQ(order, i <=> j);
      EXPECT_EQ(versionsEqual(parsed(ordered[i]), parsed(ordered[j])), i == j);
    }
  }
}

TEST(CompareVersions, IgnoresBuildMetadataOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // Only build metadata is ignored: a pre-release ("-0") or an extra identifier ("1.0" after "1")
  // makes versions differ, and letter case counts.
  const Case cases[] = {
      {"1.0.7", "1.0.7", true},        {"1.0.7", "1.0.7+mac", true},
      {"1.0.7+a", "1.0.7+b.c", true},  {"1.0.0-rc.1+x", "1.0.0-rc.1+y", true},
      {"1.0.7", "1.0.7-0", false},     {"1.0.7", "1.0.6", false},
      {"1.0.7", "1.0.8", false},       {"1.0.0-alpha", "1.0.0-Alpha", false},
      {"1.0.0-1", "1.0.0-1.0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(versionsEqual(parsed(c.a), parsed(c.b)), c.equal);
    // Both argument orders must agree with versionsEqual.
    EXPECT_EQ(compareVersions(parsed(c.a), parsed(c.b)) == 0, c.equal);
    EXPECT_EQ(compareVersions(parsed(c.b), parsed(c.a)) == 0, c.equal);
  }
}

}  // namespace
}  // namespace zv
