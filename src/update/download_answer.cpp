#include "update/download_answer.h"

#include <array>
#include <charconv>
#include <limits>

namespace zv {
namespace {

// "bytes FIRST-LAST/COMPLETE" with three numbers.
struct ContentRange {
  std::int64_t first = 0, last = 0, complete = 0;
};

std::optional<std::int64_t> number(std::string_view text) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || value < 0) {
    return std::nullopt;
  }
  return value;
}

std::optional<ContentRange> parseContentRange(std::string_view text) {
  if (!text.starts_with("bytes ")) return std::nullopt;
  text.remove_prefix(6);
  size_t dash = text.find('-');
  size_t slash = text.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
    return std::nullopt;
  }
  auto first = number(text.substr(0, dash));
  auto last = number(text.substr(dash + 1, slash - dash - 1));
  auto complete = number(text.substr(slash + 1));
  if (!first || !last || !complete || *last < *first || *last >= *complete) return std::nullopt;
  return ContentRange{*first, *last, *complete};
}

// An IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT", the one form servers send.
std::optional<std::chrono::system_clock::time_point> parseHttpDate(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (text.size() != 29 || text.substr(3, 2) != ", " || !text.ends_with(" GMT")) {
    return std::nullopt;
  }
  auto day = number(text.substr(5, 2));
  auto year = number(text.substr(12, 4));
  auto hours = number(text.substr(17, 2));
  auto minutes = number(text.substr(20, 2));
  auto seconds = number(text.substr(23, 2));
  unsigned month = 0;
  for (unsigned i = 0; i < kMonths.size(); ++i) {
    if (text.substr(8, 3) == kMonths[i]) month = i + 1;
  }
  if (!day || !year || !hours || !minutes || !seconds || month == 0) return std::nullopt;
  std::chrono::year_month_day date{std::chrono::year(static_cast<int>(*year)),
                                   std::chrono::month(month),
                                   std::chrono::day(static_cast<unsigned>(*day))};
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days(date) + std::chrono::hours(*hours) + std::chrono::minutes(*minutes) +
         std::chrono::seconds(*seconds);
}

Error serverAnswered(long status, const std::string& url, ErrorKind kind) {
  return Error{"the server answered " + std::to_string(status) + " for " + url, 0, kind};
}

}  // namespace

Result<std::int64_t> parseLength(std::string_view text) {
  auto syntax = [&] { return fail("parsing " + quoted(text) + ": invalid syntax"); };
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return syntax();
  // Accumulated as a negative number, whose range is the larger one.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return syntax();
    int d = c - '0';
    if (value < (kMin + d) / 10) return fail("parsing " + quoted(text) + ": value out of range");
    value = value * 10 - d;
  }
  if (!negative) {
    if (value == kMin) return fail("parsing " + quoted(text) + ": value out of range");
    value = -value;
  }
  return value;
}

std::string rangeValidator(const http::Response& answer) {
  std::string tag = answer.header("ETag");
  if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"') return tag;
  return answer.header("Last-Modified");
}

std::optional<std::chrono::seconds> parseRetryAfter(std::string_view text,
                                                    std::chrono::system_clock::time_point now) {
  if (auto seconds = number(text)) return std::chrono::seconds(*seconds);
  if (auto date = parseHttpDate(text)) {
    auto wait = std::chrono::ceil<std::chrono::seconds>(*date - now);
    return std::max(wait, std::chrono::seconds(0));
  }
  return std::nullopt;
}

AnswerVerdict judgeAnswer(const http::Response& answer, const std::string& url, std::int64_t held,
                          std::int64_t expected, std::chrono::system_clock::time_point now) {
  AnswerVerdict v;
  const long status = answer.status;
  if (status == 206) {
    auto range = parseContentRange(answer.header("Content-Range"));
    if (range && range->first == held && range->complete == expected) {
      v.step = AnswerVerdict::Step::kAppend;
      v.end = range->last + 1;
      return v;
    }
    v.step = AnswerVerdict::Step::kStartOver;
    v.error = Error{"the server answered a range that does not continue the download (" +
                        quoted(answer.header("Content-Range")) + ")",
                    0, ErrorKind::kTransient};
    return v;
  }
  if (status == 200) {
    // The whole file: its own length, when it gives one, may only be smaller
    // than the one announced before; the bytes past the smaller are refused.
    v.step = AnswerVerdict::Step::kFromStart;
    v.end = expected;
    if (auto own = parseLength(answer.header("Content-Length")); own && *own < expected) {
      v.end = std::max<std::int64_t>(*own, 0);
    }
    return v;
  }
  if (status == 416) {
    v.step = AnswerVerdict::Step::kStartOver;
    v.error = serverAnswered(status, url, ErrorKind::kTransient);
    return v;
  }
  if (status == 429 || (status >= 500 && status <= 599)) {
    v.step = AnswerVerdict::Step::kRetry;
    v.error = serverAnswered(status, url, ErrorKind::kTransient);
    v.retryAfter = parseRetryAfter(answer.header("Retry-After"), now);
    return v;
  }
  v.error = serverAnswered(status, url, ErrorKind::kOther);
  return v;
}

}  // namespace zv
