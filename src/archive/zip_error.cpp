#include "archive/zip_error.h"

#include "platform/system_error.h"

namespace zv {

// libzip's system code is the system's error number only for errors of the
// system kind; for the others it is a zlib or libzip detail that must not
// pass for one.
namespace {

int systemCodeOf(zip_error_t* error) {
  return zip_error_system_type(error) == ZIP_ET_SYS ? zip_error_code_system(error) : 0;
}

}  // namespace

std::unexpected<Error> zipFailure(zip_error_t* error) {
  return std::unexpected(systemError(zip_error_strerror(error), systemCodeOf(error)));
}

std::unexpected<Error> zipRefusal(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  auto failure = zipFailure(&error);
  zip_error_fini(&error);
  return failure;
}

}  // namespace zv
