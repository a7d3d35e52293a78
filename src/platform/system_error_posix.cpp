/*
 * Maps system error numbers to Error values that carry a message, the number and an ErrorKind, and
 * maps a kind back to its number. Both directions scan kKindCodes, so each listed pair maps both
 * ways. The failErrno overloads put an optional operation and path before the strerror text.
 */
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/system_error.h"

namespace zv {
namespace {

// Each kind that callers tell apart, with the number the system gives it.
struct KindCode {
  ErrorKind kind;
  int code;
};
constexpr KindCode kKindCodes[] = {
    {ErrorKind::kNotFound, ENOENT},   {ErrorKind::kExists, EEXIST},
    {ErrorKind::kNotFolder, ENOTDIR}, {ErrorKind::kTooLong, ENAMETOOLONG},
    {ErrorKind::kLoop, ELOOP},        {ErrorKind::kInvalid, EINVAL},
};

}  // namespace

ErrorKind errorKindOf(int code) {
  for (const auto& k : kKindCodes) {
    if (k.code == code) return k.kind;
  }
  // Any number not listed, 0 and EACCES included, is kOther.
  return ErrorKind::kOther;
}

Error systemError(std::string message, int code) {
  return Error{std::move(message), code, errorKindOf(code)};
}

std::unexpected<Error> failErrno(int code) {
  return std::unexpected(systemError(std::strerror(code), code));
}

std::unexpected<Error> failErrno(const std::string& op, int code) {
  return std::unexpected(systemError(op + ": " + std::strerror(code), code));
}

std::unexpected<Error> failErrno(const std::string& op, const std::string& path, int code) {
  return std::unexpected(systemError(op + " " + path + ": " + std::strerror(code), code));
}

Error errorOf(ErrorKind kind, std::string message) {
  for (const auto& k : kKindCodes) {
    if (k.kind == kind) return Error{std::move(message), k.code, kind};
  }
  // Kinds not listed, kOther among them, get code 0.
  return Error{std::move(message), 0, kind};
}

}  // namespace zv
