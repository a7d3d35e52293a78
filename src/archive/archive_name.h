// The name a downloaded archive is stored under in the installation folder:
// the last element of its URL, refused when storing it there would replace
// something the launcher keeps. The launcher's own files there are named
// here, in one table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zv {

// The launcher's own files directly in the installation folder.
inline constexpr std::string_view kVersionFileName = "version.txt";
inline constexpr std::string_view kUpdateLockName = "update.lock";
inline constexpr std::string_view kLauncherUpdateRecordName = "launcher-update.json";

// What an entry of the installation folder named `name` would replace of the
// launcher's own (e.g. "the version record"): one of the files above, one of
// their temporary names ("NAME.new", ".NAME." and anything), or a staging
// folder with what it holds. Names are compared folded (foldedName), as a
// case-insensitive Mac folder compares them. Nothing when the name is free.
std::optional<std::string_view> launcherFileNamed(std::string_view name);

// The last element of `url`, taken as a slash-separated path: trailing "/" are
// dropped and any query or fragment stays part of the name. Refused when the
// name is no file name ("", ".", "..", or one holding a NUL byte), is a name
// of the launcher's own (launcherFileNamed), or ends in ".app", compared as
// launcherFileNamed compares.
Result<std::string> archiveNameFor(std::string_view url);

// Whether an entry of the installation folder of this name is an archive a
// failed update may have left: the name ends in ".zip", or does once cut at
// its first "?" or "#", as the name of a URL with a query or fragment does.
bool isLeftoverArchiveName(std::string_view name);

}  // namespace zv
