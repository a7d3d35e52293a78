#include <ostream>

#include "tool/commands.h"

namespace zv::tool {

int runPlan(const Args&, Streams io) {
  io.err << "not built yet\n";
  return 2;
}

}  // namespace zv::tool
