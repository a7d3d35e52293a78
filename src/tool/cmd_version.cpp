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
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    io.out << kUsage;
    return 0;
  }
  if (args.empty() || args.size() > 2) {
    io.err << kUsage;
    return 2;
  }
  auto a = parseVersion(args[0]);
  if (!a) {
    io.err << "error: " << a.error().message << "\n";
    return 1;
  }
  if (args.size() == 1) {
    io.out << "valid\n";
    return 0;
  }
  auto b = parseVersion(args[1]);
  if (!b) {
    io.err << "error: " << b.error().message << "\n";
    return 1;
  }
  auto order = compareVersions(*a, *b);
  io.out << (order < 0 ? "before" : order > 0 ? "after" : "equal") << "\n";
  return 0;
}

}  // namespace zv::tool
