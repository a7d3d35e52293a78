// The pieces of the self-installation that only look at path text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zv {

// An element that names an application bundle: something, then ".app".
bool isBundleName(std::string_view element);

// The folder part of a clean absolute path, up to and including its last "/".
std::string startFolderOf(const std::string& absolutePath);

// The bundle nearest the root on the way down to `startFolder`, if any.
std::optional<std::string> outermostBundle(const std::string& startFolder);

}  // namespace zv
