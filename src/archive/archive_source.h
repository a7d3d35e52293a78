// The archive file as the ZIP library reads it: each read it asks for is one
// positioned read of the file, and a seek only moves a number, where the
// library's own file source goes through a small stdio buffer with a seek
// and several reads for every entry.
#pragma once

#include <zip.h>

#include <string>

#include "base/error.h"

namespace zv {

// Opens the archive at `path` for reading; errors read as the library's own
// file source words them ("No such file", "Read error: ...", "Can't open file: ...").
Result<zip_source_t*> openArchiveSource(const std::string& path);

}  // namespace zv
