// The Result matchers: what they accept, and that a failure shows the error.
#include "support/result_matchers.h"

#include <gtest/gtest-spi.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/system_error.h"

namespace zv {
namespace {

using ::testing::Gt;
using testing::HasErrorCode;
using testing::HasErrorMessage;
using ::testing::HasSubstr;
using testing::IsOk;
using testing::IsOkAndHolds;
using ::testing::Matcher;
using ::testing::StartsWith;

// Builds the ENOENT error whose text "open /x: No such file or directory" and code 2 the tests
// below expect.
Result<int> missing() {
  return failErrno("open", "/x", ENOENT);
}

// The printed form of each Result is compared whole. The 300-character message shows that nothing
// is cut short.
TEST(ResultMatchersTest, PrintsTheWholeErrorTextAndItsCode) {
  struct Case {
    std::string printed, want;
  } cases[] = {
      {::testing::PrintToString(missing()),
       "error \"open /x: No such file or directory\" (code 2)"},
      // An error of the launcher's own making has no code to show.
      {::testing::PrintToString(Result<>(fail("no \"MacOSX\" section"))),
       "error \"no \"MacOSX\" section\""},
      {::testing::PrintToString(Result<>(fail(std::string(300, 'x')))),
       "error \"" + std::string(300, 'x') + "\""},
      {::testing::PrintToString(Result<int>(7)), "OK holding 7"},
      {::testing::PrintToString(Result<>()), "OK"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.printed, c.want);
}

TEST(ResultMatchersTest, FailedExpectationShowsTheError) {
  Result<int> r = missing();
  // `EXPECT_NONFATAL_FAILURE` passes when the statement fails exactly once and its failure message
  // contains the given text.
  EXPECT_NONFATAL_FAILURE(EXPECT_OK(r), "error \"open /x: No such file or directory\" (code 2)");
  EXPECT_NONFATAL_FAILURE(EXPECT_THAT(r, IsOkAndHolds(1)), "No such file or directory");
}

// A fatal failure ends the test function; its statement may use no local.
void assertOnMissing(bool* reachedEnd) {
  // The fatal failure returns from this function, so the assignment after it never runs.
  ASSERT_OK(missing());
  *reachedEnd = true;
}

TEST(ResultMatchersTest, AssertOkStopsAndShowsTheError) {
  // `reachedEnd` stays false only if `ASSERT_OK` left `assertOnMissing` early.
  static bool reachedEnd = false;
  EXPECT_FATAL_FAILURE(assertOnMissing(&reachedEnd), "open /x: No such file or directory");
  EXPECT_FALSE(reachedEnd);
}

TEST(ResultMatchersTest, ValueShownWhenItDoesNotMatch) {
  Result<std::string> r = std::string("1.0.7");
  // A value that does not match is printed in full, the string quoted.
  EXPECT_NONFATAL_FAILURE(EXPECT_THAT(r, IsOkAndHolds("1.0.8")), "OK holding \"1.0.7\"");
  Result<> none;
  // A default `Result<>` is OK, so an error matcher fails on it and the failure prints "OK".
  EXPECT_NONFATAL_FAILURE(EXPECT_THAT(none, HasErrorCode(ENOENT)), "Actual: OK");
}

TEST(ResultMatchersTest, Matches) {
  const Result<int> seven = 7;
  const Result<int> notFound = missing();
  const Result<int> denied = failErrno("open", "/y", EACCES);
  const Result<int> own = fail("bad version");
  struct Case {
    const char* name;
    // Each polymorphic matcher converts to this concrete type. The references bind to the Results
    // declared above, which outlive `cases`.
    Matcher<const Result<int>&> matcher;
    const Result<int>& result;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"ok", IsOk(), seven, true},
      {"ok on error", IsOk(), notFound, false},
      {"holds value", IsOkAndHolds(7), seven, true},
      {"holds other value", IsOkAndHolds(8), seven, false},
      {"holds with matcher", IsOkAndHolds(Gt(6)), seven, true},
      {"holds on error", IsOkAndHolds(7), notFound, false},
      // A matcher on the error must not read the error of a value.
      {"code on value", HasErrorCode(ENOENT), seven, false},
      {"code", HasErrorCode(ENOENT), notFound, true},
      {"other code", HasErrorCode(ENOENT), denied, false},
      {"own error has code 0", HasErrorCode(0), own, true},
      {"message on value", HasErrorMessage(HasSubstr("7")), seven, false},
      {"message exact", HasErrorMessage("bad version"), own, true},
      {"message prefix", HasErrorMessage(StartsWith("open /y")), denied, true},
      {"message differs", HasErrorMessage(StartsWith("open /y")), notFound, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The printed Result is added to the failure, so a wrong case shows what it was given.
    EXPECT_EQ(c.matcher.Matches(c.result), c.matches) << ::testing::PrintToString(c.result);
  }
}

TEST(ResultMatchersTest, FailureSaysWhatWasExpected) {
  const Result<int> denied = failErrno("open", "/y", EACCES);
  // `HasErrorMessage` fills the code with `_`, which describes itself as "is anything".
  EXPECT_NONFATAL_FAILURE(EXPECT_THAT(denied, HasErrorMessage(StartsWith("read "))),
                          "is an error whose code is anything and whose message starts with "
                          "\"read \"");
  // The failure prints the actual error, with EACCES shown as code 13.
  EXPECT_NONFATAL_FAILURE(EXPECT_THAT(denied, HasErrorCode(ENOENT)), "(code 13)");
}

}  // namespace
}  // namespace zv
