// The one error type of the launcher: the message exactly as the failing
// service gave it, plus the system error code where there is one and the kind
// of failure that callers test.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace zv {

// What went wrong, as far as callers tell failures apart. The platform sets
// it where it makes an error from the system's number
// (platform/system_error.h); callers test the kind, never the number.
enum class ErrorKind {
  kOther,
  kNotFound,   // nothing exists at the path, or a folder on the way is missing
  kExists,     // something exists where nothing may
  kNotFolder,  // a folder was needed and something else is there
  kTooLong,    // the path or one of its names is longer than the system takes
  kLoop,       // a symbolic link met where none is followed, or links that loop
  kInvalid,    // the request does not fit what it names (a pipe to be copied as a file)
  kTransient,  // a network failure that a later try may not meet (connection lost, stall)
};

struct Error {
  std::string message;
  int code = 0;  // the system's error number, 0 when the error did not come from the system
  ErrorKind kind = ErrorKind::kOther;

  // True when the system said the path does not exist.
  bool isNotFound() const { return kind == ErrorKind::kNotFound; }
};

template <class T = void>
using Result = std::expected<T, Error>;

// An error of the launcher's own making: text only.
inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message), 0});
}

// At most this many bytes of a text are quoted; the page shows the message and
// the text may be as large as whatever a server or a file handed over.
inline constexpr std::size_t kQuotedPrefix = 64;

// `text` in double quotes for an error message, with anything unprintable
// escaped as \xHH so that a message stays one printable line. A text longer
// than kQuotedPrefix bytes is cut there and "…" follows the closing quote.
std::string quoted(std::string_view text);

}  // namespace zv
