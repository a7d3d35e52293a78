// Moving file contents between open files and making them durable.
#pragma once

#include "base/error.h"
#include "platform/file.h"

namespace zv {

// Copies everything from `in`'s offset to its end into `out` at its offset,
// as a stream.
Result<> copyStream(File& in, File& out);

// Writes `file`'s data through to the storage device, the drive's own cache
// included where the system can ask for that. Errors read "flush PATH: ...".
Result<> flushToDevice(File& file);

}  // namespace zv
