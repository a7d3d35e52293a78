// Replacing a small file whole: a reader, or the next start after a crash,
// finds either the old content or all of the new, never a part.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace zv {

// Writes `content` to `path` with ".new" added (made with `mode` less the
// creation mask, or emptied when a leftover is there; a link there is not
// followed), writes it through to the device, and renames it over `path`.
// On failure the new file is removed and `path` is as it was. Errors read
// "open ...", "write ...", "fsync ..." or "rename OLD NEW: ...".
Result<> replaceFile(const std::string& path, std::string_view content, mode_t mode);

}  // namespace zv
