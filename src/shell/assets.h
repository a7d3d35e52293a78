// Files built into the program, gzip-compressed. The generated source of the
// build registers them from static initialisers, before main runs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zv::shell {

// `gzipped` must stay valid for the whole process (a static array).
void registerAsset(std::string_view name, const unsigned char* gzipped, std::size_t size);

// The decompressed content of the file registered as `name`.
Result<std::string> loadAsset(std::string_view name);

Result<std::string> gunzip(std::string_view gzipped);

}  // namespace zv::shell
