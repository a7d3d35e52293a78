// The one error type of the launcher: the message exactly as the failing
// service gave it, plus the system error code where there is one.
#pragma once

#include <cerrno>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace zv {

struct Error {
  std::string message;
  int code = 0;  // errno value, 0 when the error did not come from the system

  // True when the system said the path does not exist.
  bool isNotFound() const { return code == ENOENT; }
};

template <class T = void>
using Result = std::expected<T, Error>;

// An error of the launcher's own making: text only.
inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message), 0});
}

// An error from a failed system call, built from errno.
std::unexpected<Error> failErrno(int code);
// Same, with the operation in front, for a call that names no path: "getcwd: Numerical result out
// of range".
std::unexpected<Error> failErrno(const std::string& op, int code);
// Same, with the operation and path in front, in the form "open /x: No such file or directory".
std::unexpected<Error> failErrno(const std::string& op, const std::string& path, int code);

// At most this many bytes of a text are quoted; the page shows the message and
// the text may be as large as whatever a server or a file handed over.
inline constexpr std::size_t kQuotedPrefix = 64;

// `text` in double quotes for an error message, with anything unprintable
// escaped as \xHH so that a message stays one printable line. A text longer
// than kQuotedPrefix bytes is cut there and "…" follows the closing quote.
std::string quoted(std::string_view text);

}  // namespace zv
