// The record of the last launcher update, kept in the installation folder:
// which published launcher version was installed over which built-in one.
// A launcher archive that holds another launcher than its published version
// would otherwise have every start update and restart again, without end.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zv {

struct LauncherUpdate {
  std::string published;  // "LoaderCurrentVersion" as the status document gave it
  std::string over;       // the built-in version of the launcher it replaced
  // launcherBundleDigest of the bundle the update installed: a launcher put
  // there since (a reinstalled older one) is not the one the record is about.
  // Empty in a record written before the digest was kept.
  std::string bundle;
};

// Whether the update in `record` already installed `published` over the
// running launcher `launcherVersion` into the bundle that is there now, whose
// digest `installed` gives: updating again would only install the same. A
// record without a digest is about no known bundle and never counts, so that
// it cannot hold back an update for good; it costs at most one more update,
// which writes a record with one.
bool launcherUpdateMadeFor(const std::optional<LauncherUpdate>& record, std::string_view published,
                           std::string_view launcherVersion,
                           const std::function<Result<std::string>()>& installed);

// basePath joined with the record's name, which neither "*.app" nor "*.zip" matches.
std::string launcherUpdateRecordPath(const std::string& basePath);

// The last launcher update; nothing when no record can be read from it, so
// that a damaged record costs at most one more update.
std::optional<LauncherUpdate> lastLauncherUpdate(const std::string& basePath);

// Replaces the record whole, so that a crash leaves the old one or the new.
Result<> recordLauncherUpdate(const std::string& basePath, const LauncherUpdate& update);

}  // namespace zv
