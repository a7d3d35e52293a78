// The record of the last launcher update, kept in the installation folder:
// which published launcher version was installed over which built-in one.
// A launcher archive that holds another launcher than its published version
// would otherwise have every start update and restart again, without end.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"

namespace zv {

struct LauncherUpdate {
  std::string published;  // "LoaderCurrentVersion" as the status document gave it
  std::string over;       // the built-in version of the launcher it replaced
};

// basePath joined with the record's name, which neither "*.app" nor "*.zip" matches.
std::string launcherUpdateRecordPath(const std::string& basePath);

// The last launcher update; nothing when no record can be read from it, so
// that a damaged record costs at most one more update.
std::optional<LauncherUpdate> lastLauncherUpdate(const std::string& basePath);

// Replaces the record whole, so that a crash leaves the old one or the new.
Result<> recordLauncherUpdate(const std::string& basePath, const LauncherUpdate& update);

}  // namespace zv
