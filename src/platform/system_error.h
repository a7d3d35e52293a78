// Errors made from the system's error numbers: the system's own text, the
// number, and the kind of failure that callers above the platform test.
#pragma once

#include <string>

#include "base/error.h"

namespace zv {

// The kind of failure a system error number stands for; kOther for numbers
// that callers have no need to tell apart.
ErrorKind errorKindOf(int code);

// An error with `message` as it stands, for a library that hands over the
// system's error number with its own text; 0 is no system error.
Error systemError(std::string message, int code);

// An error from a failed system call, its text the system's for `code`.
std::unexpected<Error> failErrno(int code);
// Same, with the operation in front, for a call that names no path: "getcwd: Numerical result out
// of range".
std::unexpected<Error> failErrno(const std::string& op, int code);
// Same, with the operation and path in front, in the form "open /x: No such file or directory".
std::unexpected<Error> failErrno(const std::string& op, const std::string& path, int code);

// An error of `kind` found by a caller above the platform, with the system's
// number for that kind (none for kOther), so that it reads as the system's
// own failure of that kind would.
Error errorOf(ErrorKind kind, std::string message);

}  // namespace zv
