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
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    io.out << kUsage;
    return 0;
  }
  if (args.size() != 2) {
    io.err << kUsage;
    return 2;
  }
  if (auto r = helpers::CopyDir(args[0], args[1]); !r) {
    io.err << "error: " << r.error().message << "\n";
    return 1;
  }
  return 0;
}

}  // namespace zv::tool
