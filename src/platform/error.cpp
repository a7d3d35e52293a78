/*
 * Builds errno errors that keep the code and its strerror text, optionally prefixed by operation
 * and path.
 */
#include "platform/error.h"

#include <cstring>

namespace zv {

std::unexpected<Error> failErrno(int code) {
  return std::unexpected(Error{std::strerror(code), code});
}

std::unexpected<Error> failErrno(const std::string& op, const std::string& path, int code) {
  return std::unexpected(Error{op + " " + path + ": " + std::strerror(code), code});
}

}  // namespace zv
