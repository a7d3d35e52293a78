// version A [B]: checks one version, or compares A with B.
#include <ostream>

#include "status/version.h"
#include "tool/commands.h"

namespace zv::tool {
namespace {

constexpr const char* kUsage =
    "usage: zentivarollo-tool version A [B]\n"
    "With A alone, prints \"valid\" when A is a version. With B too, prints \"before\",\n"
    "\"equal\" or \"after\": the order of A relative to B, build metadata ignored.\n";

}  // namespace

int runVersion(const Args& args, Streams io) {
  if (auto done = checkUsage(args, io, kUsage, 1, 2)) return *done;
  auto a = parseVersion(args[0]);
  if (!a) return reportError(a.error(), io);
  if (args.size() == 1) {
    io.out << "valid\n";
    return 0;
  }
  auto b = parseVersion(args[1]);
  if (!b) return reportError(b.error(), io);
  auto order = compareVersions(*a, *b);
  io.out << (order < 0 ? "before" : order > 0 ? "after" : "equal") << "\n";
  return 0;
}

}  // namespace zv::tool
