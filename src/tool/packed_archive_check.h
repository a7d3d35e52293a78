// Reads a written archive back through the ZIP library, as the launcher's
// extraction reads it, and compares every entry with the bundle entry it was
// written from, without unpacking anything to disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "tool/pack_entry.h"

namespace zv::tool {

// `crcs` holds each file's CRC-32 as it was read from the bundle (any value
// for a folder). The archive must hold exactly `entries`, in that order, each
// with its name, kind, mode and size, each file's data inflating to that many
// bytes of that CRC-32; and the extraction must take every entry as written:
// none left out for its name, none moved by cleaning its name. Fails with a
// list of what differs.
Result<> checkPackedArchive(const std::string& archive, const std::vector<PackEntry>& entries,
                            const std::vector<std::uint32_t>& crcs, unsigned threads);

}  // namespace zv::tool
