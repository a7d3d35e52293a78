// Whether a volume has room for what an update is about to write, said in
// figures a player can act on.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace zv {

// A byte count as people read it: "2.1 GB", "640.0 KB", "12 bytes" (powers of
// 1000, as the Mac's own figures are).
std::string sizeText(std::uint64_t bytes);

// Fails with "not enough disk space: NEEDED needed, FREE free" when `needed`
// passes `free`; both figures in the unit of the larger.
Result<> checkRoom(std::uint64_t needed, std::uint64_t free);

}  // namespace zv
