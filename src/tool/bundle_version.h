// The version an application bundle declares: "CFBundleShortVersionString" in
// its Info.plist. Publishing a launcher and checking a live release both
// compare it with the version the status document announces, since a
// launcher whose bundle holds another version updates itself again at every
// start.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace zv::tool {

// Where the property list lies inside a bundle folder.
inline constexpr char kInfoPlist[] = "Contents/Info.plist";

// The text of "CFBundleShortVersionString" in the top-level dictionary of an
// XML property list. A binary property list is refused with a word on how to
// convert it; it is not read.
Result<std::string> bundleShortVersion(std::string_view plist);

// Fails unless the property list's version equals `announced` as launchers
// compare versions (build metadata aside); the error names both.
Result<> checkBundleVersion(std::string_view plist, std::string_view announced);

}  // namespace zv::tool
