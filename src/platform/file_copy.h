// Moving file contents between open descriptors and making them durable.
#pragma once

#include <string>

#include "base/error.h"

namespace zv {

// Copies everything from `in`'s offset to its end into `out` at its offset,
// as a stream. The paths only name the files in errors.
Result<> copyStream(int in, int out, const std::string& source, const std::string& destination);

// Writes `fd`'s data through to the storage device, the drive's own cache
// included where the system can ask for that.
Result<> flushToDevice(int fd, const std::string& path);

}  // namespace zv
