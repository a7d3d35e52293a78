// The running processes of the machine, as far as this user may see them.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace zv {

struct ProcessInfo {
  int pid = 0;
  std::string name;        // the short executable name the system keeps (at most 15-16 bytes)
  std::string executable;  // full path of the executable; empty when it cannot be read
};

// Processes that end while they are being listed are left out.
Result<std::vector<ProcessInfo>> listProcesses();

}  // namespace zv
