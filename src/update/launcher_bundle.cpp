#include "update/launcher_bundle.h"

#include <sys/stat.h>

#include "platform/file_system.h"
#include "platform/paths.h"

namespace zv {

Result<> checkLauncherBundle(const std::string& bundle) {
  auto found = listMatching(bundle);
  if (!found) return std::unexpected(found.error());
  if (found->empty()) return fail("launcher not found");
  // The executable's name is the bundle's own choice; any one will do.
  const std::string executables = joinPath(bundle, "Contents/MacOS");
  if (auto entries = listFolder(executables)) {
    for (const auto& e : *entries) {
      auto st = fileStatus(joinPath(executables, e.name));
      if (st && S_ISREG(st->st_mode) && (st->st_mode & 0111) != 0) return {};
    }
  }
  return fail("launcher has no executable");
}

}  // namespace zv
