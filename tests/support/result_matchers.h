// Matchers and macros for Result<T>: a failed expectation prints the error's
// text and code, so a test never has to stream `r.error().message` itself, and
// a matcher on the error of a Result that holds a value fails instead of
// reading a value that is not there.
//
//   ASSERT_OK(openFile(path));
//   EXPECT_THAT(parse("7"), IsOkAndHolds(7));
//   EXPECT_THAT(remove(path), HasErrorCode(ENOENT));
//   EXPECT_THAT(fetch(url), HasErrorMessage(HasSubstr("redirect")));
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <type_traits>
#include <utility>

#include "base/error.h"

namespace zv {

// How GoogleTest prints an Error and a Result (found by argument-dependent
// lookup): `error "open /x: No such file or directory" (code 2)`.
void PrintTo(const Error& error, std::ostream* os);

template <class T>
void PrintTo(const Result<T>& result, std::ostream* os) {
  if (!result) {
    PrintTo(result.error(), os);
  } else if constexpr (std::is_void_v<T>) {
    *os << "OK";
  } else {
    *os << "OK holding " << ::testing::PrintToString(*result);
  }
}

namespace testing {
namespace internal {

class IsOkMatcher {
 public:
  template <class R>
  bool MatchAndExplain(const R& result, ::testing::MatchResultListener*) const {
    return result.has_value();
  }
  void DescribeTo(std::ostream* os) const { *os << "is OK"; }
  void DescribeNegationTo(std::ostream* os) const { *os << "is an error"; }
};

template <class R, class Inner>
class IsOkAndHoldsImpl : public ::testing::MatcherInterface<const R&> {
 public:
  using Value = typename R::value_type;
  explicit IsOkAndHoldsImpl(const Inner& inner)
      : inner_(::testing::SafeMatcherCast<const Value&>(inner)) {}

  bool MatchAndExplain(const R& result, ::testing::MatchResultListener* listener) const override {
    if (!result) return false;
    ::testing::StringMatchResultListener inner;
    bool matched = inner_.MatchAndExplain(*result, &inner);
    if (!inner.str().empty()) *listener << "whose value " << inner.str();
    return matched;
  }
  void DescribeTo(std::ostream* os) const override {
    *os << "is OK and holds a value that ";
    inner_.DescribeTo(os);
  }
  void DescribeNegationTo(std::ostream* os) const override {
    *os << "is an error or holds a value that ";
    inner_.DescribeNegationTo(os);
  }

 private:
  ::testing::Matcher<const Value&> inner_;
};

template <class Inner>
class IsOkAndHoldsMatcher {
 public:
  explicit IsOkAndHoldsMatcher(Inner inner) : inner_(std::move(inner)) {}
  template <class R>
  operator ::testing::Matcher<const R&>() const {  // NOLINT: converts implicitly, as matchers do
    return ::testing::Matcher<const R&>(new IsOkAndHoldsImpl<R, Inner>(inner_));
  }

 private:
  Inner inner_;
};

// The Result is an error whose code and message match.
class ErrorMatcher {
 public:
  ErrorMatcher(::testing::Matcher<int> code, ::testing::Matcher<const std::string&> message)
      : code_(std::move(code)), message_(std::move(message)) {}

  template <class R>
  bool MatchAndExplain(const R& result, ::testing::MatchResultListener* listener) const {
    if (result) return false;
    ::testing::StringMatchResultListener inner;
    if (!code_.MatchAndExplain(result.error().code, &inner)) {
      if (!inner.str().empty()) *listener << "whose code " << inner.str();
      return false;
    }
    if (!message_.MatchAndExplain(result.error().message, &inner)) {
      if (!inner.str().empty()) *listener << "whose message " << inner.str();
      return false;
    }
    return true;
  }
  void DescribeTo(std::ostream* os) const {
    *os << "is an error whose code ";
    code_.DescribeTo(os);
    *os << " and whose message ";
    message_.DescribeTo(os);
  }
  void DescribeNegationTo(std::ostream* os) const {
    *os << "is OK or an error whose code ";
    code_.DescribeNegationTo(os);
    *os << " or whose message ";
    message_.DescribeNegationTo(os);
  }

 private:
  ::testing::Matcher<int> code_;
  ::testing::Matcher<const std::string&> message_;
};

}  // namespace internal

// The Result holds a value (or is a successful Result<void>).
inline ::testing::PolymorphicMatcher<internal::IsOkMatcher> IsOk() {
  return ::testing::MakePolymorphicMatcher(internal::IsOkMatcher());
}

// The Result holds a value that matches `inner` (a value or a matcher).
template <class Inner>
internal::IsOkAndHoldsMatcher<std::decay_t<Inner>> IsOkAndHolds(Inner&& inner) {
  return internal::IsOkAndHoldsMatcher<std::decay_t<Inner>>(std::forward<Inner>(inner));
}

// The Result is an error whose system code matches `code` (a value or a matcher).
template <class Code>
::testing::PolymorphicMatcher<internal::ErrorMatcher> HasErrorCode(Code&& code) {
  return ::testing::MakePolymorphicMatcher(internal::ErrorMatcher(
      ::testing::SafeMatcherCast<int>(std::forward<Code>(code)), ::testing::_));
}

// The Result is an error whose message matches `message` (a string or a matcher).
template <class Message>
::testing::PolymorphicMatcher<internal::ErrorMatcher> HasErrorMessage(Message&& message) {
  return ::testing::MakePolymorphicMatcher(internal::ErrorMatcher(
      ::testing::_,
      ::testing::SafeMatcherCast<const std::string&>(std::forward<Message>(message))));
}

}  // namespace testing
}  // namespace zv

#define EXPECT_OK(expr) EXPECT_THAT((expr), ::zv::testing::IsOk())
#define ASSERT_OK(expr) ASSERT_THAT((expr), ::zv::testing::IsOk())
