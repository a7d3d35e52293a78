// What the answers of an archive's server mean to a download that may resume:
// its length, the validator a later range request names, and what to do with
// the answer to a GET.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/http_client.h"

namespace zv {

// A decimal 64-bit signed integer: an optional sign, then one or more digits.
// Errors read `parsing "TEXT": invalid syntax` or `...: value out of range`.
Result<std::int64_t> parseLength(std::string_view text);

// What names this version of the file in "If-Range": its entity tag when it
// is a strong one (a weak one may not be used there), else its
// "Last-Modified" date; empty when the server gave neither, and a broken
// download then starts over.
std::string rangeValidator(const http::Response& answer);

// What a download holding `held` bytes of a file that it expects to be
// `expected` bytes long does with the answer to its GET.
struct AnswerVerdict {
  enum class Step {
    kAppend,     // the body continues the file at `held`
    kFromStart,  // the body is the whole file: the file is emptied first
    kStartOver,  // nothing of the body is used; the next try asks for all
    kRetry,      // the server is busy or failing; ask again later
    kFail,       // the download fails with `error`
  };
  Step step = Step::kFail;
  // With kAppend and kFromStart: the file's size once this body is stored,
  // which it may not pass.
  std::int64_t end = 0;
  // With kStartOver, kRetry and kFail: why.
  Error error;
  // With kRetry: how long the server asked to be left alone.
  std::optional<std::chrono::seconds> retryAfter;
};

AnswerVerdict judgeAnswer(const http::Response& answer, const std::string& url, std::int64_t held,
                          std::int64_t expected, std::chrono::system_clock::time_point now);

// A "Retry-After" value, in seconds or as an HTTP date, as the wait from
// `now`; none when it is absent or cannot be read.
std::optional<std::chrono::seconds> parseRetryAfter(std::string_view text,
                                                    std::chrono::system_clock::time_point now);

}  // namespace zv
