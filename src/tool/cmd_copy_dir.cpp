#include <ostream>

#include "helpers/fs.h"
#include "tool/commands.h"

namespace zv::tool {
namespace {

constexpr char kUsage[] =
    "usage: zentivarollo-tool copy-dir SRC DST\n"
    "\n"
    "Copies the folder SRC to DST as the self-installation does: DST must not\n"
    "exist, missing parents are made, files keep their mode bits, symbolic links\n"
    "inside SRC are left out and every file is flushed to the device.\n";

}  // namespace

int runCopyDir(const Args& args, Streams io) {
  if (auto done = checkUsage(args, io, kUsage, 2, 2)) return *done;
  if (auto r = helpers::CopyDir(args[0], args[1]); !r) return reportError(r.error(), io);
  return 0;
}

}  // namespace zv::tool
