// Whether one place lies inside a folder, judged by what the file system
// says each folder is (device and inode), not by how the paths are spelt.
#pragma once

#include <string>

#include "base/error.h"
#include "platform/file_status.h"

namespace zv {

// True when `path` is the folder `folder` (a status taken by the caller) or
// lies below it. Links and ".." along `path` are resolved as the system
// resolves them. A `path` that does not exist yet is judged by its nearest
// existing ancestor, which is where it would be made. A status failure other
// than "does not exist" comes back as its error.
Result<bool> liesWithin(const std::string& path, const FileStatus& folder);

}  // namespace zv
