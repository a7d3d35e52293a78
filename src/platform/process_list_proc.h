// The process list read from a proc file system mounted at any folder, so
// that tests can hand it a made-up one.
#pragma once

#include <string>
#include <vector>

#include "platform/process_list.h"

namespace zv {

Result<std::vector<ProcessInfo>> listProcessesIn(const std::string& procRoot);

}  // namespace zv
