#include "update/launcher_bundle.h"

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
      if (st && st->kind == FileKind::kRegular && (st->permissions & kAnyExecute) != 0) return {};
    }
  }
  return fail("launcher has no executable");
}

}  // namespace zv
