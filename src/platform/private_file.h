// Files that hold secrets, such as a publisher's signing key: created only
// when nothing is at the path yet and readable by the owner alone. They are
// read back with readRegularFile, which bounds them and leaves no copy behind.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace zv {

// Creates `path` with permissions 0600 and writes `content` to the device. Fails
// when anything is at `path` already, a symbolic link included (dangling or
// not): nothing existing is overwritten or followed. A file this call created
// is removed again when writing it fails.
Result<> createPrivateFile(const std::string& path, std::string_view content);

}  // namespace zv
