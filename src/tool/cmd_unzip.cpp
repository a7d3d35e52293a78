#include <ostream>

#include "archive/extract.h"
#include "tool/commands.h"

namespace zv::tool {
namespace {

constexpr char kUsage[] =
    "usage: zentivarollo-tool unzip ARCHIVE TARGET\n"
    "unpacks ARCHIVE into TARGET by the launcher's rules\n";

}  // namespace

int runUnzip(const Args& args, Streams io) {
  if (auto done = checkUsage(args, io, kUsage, 2, 2)) return *done;
  if (auto r = extractArchive(args[0], args[1]); !r) return reportError(r.error(), io);
  return 0;
}

}  // namespace zv::tool
