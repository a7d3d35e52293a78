// How many bytes an archive's entries take once unpacked, as its central
// directory declares them: known before anything is unpacked.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace zv {

Result<std::uint64_t> unpackedSize(const std::string& archivePath);

}  // namespace zv
