/*
 * Looks up the real user's home folder with the reentrant user database call, growing its scratch
 * buffer until the record fits.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <vector>

#include "platform/home_folder.h"
#include "platform/system_error.h"

namespace zv {

Result<std::string> homeFolder() {
  uid_t uid = ::getuid();
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
  passwd record{};
  passwd* found = nullptr;
  int rc;
  // ERANGE means the record did not fit, so the buffer doubles and the lookup runs again.
  while ((rc = ::getpwuid_r(uid, &record, buffer.data(), buffer.size(), &found)) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (rc != 0) return failErrno(rc);
  if (found == nullptr) return fail("unknown user ID " + std::to_string(uid));
  return std::string(record.pw_dir != nullptr ? record.pw_dir : "");
}

}  // namespace zv
