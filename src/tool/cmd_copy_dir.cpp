/*
 * Runs the copy-dir command: it checks that exactly two paths are given and passes them to
 * helpers::CopyDir. A failure goes to reportError, whose status is returned; success returns 0.
 */
#include <ostream>

#include "helpers/fs.h"
#include "tool/commands.h"

namespace zv::tool {
namespace {

constexpr char kUsage[] =
    "usage: zentivarollo-tool copy-dir SRC DST\n"
    "\n"
    "Copies the folder SRC to DST as the self-installation does: DST must not\n"
    "exist nor lie inside SRC, missing parents are made, files keep their mode\n"
    "bits, symbolic links, named pipes, sockets and devices inside SRC are left\n"
    "out and every file is flushed to the device.\n";

}  // namespace

int runCopyDir(const Args& args, Streams io) {
  // checkUsage returns a status only when the run ends at this point.
  if (auto done = checkUsage(args, io, kUsage, 2, 2)) return *done;
  if (auto r = helpers::CopyDir(args[0], args[1]); !r) return reportError(r.error(), io);
  return 0;
}

}  // namespace zv::tool
