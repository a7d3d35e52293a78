#include <ostream>

#include "app/app.h"
#include "tool/commands.h"

namespace zv::tool {
namespace {

constexpr char kUsage[] =
    "usage: zentivarollo-tool unzip ARCHIVE TARGET\n"
    "unpacks ARCHIVE into TARGET by the launcher's rules\n";

}  // namespace

int runUnzip(const Args& args, Streams io) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    io.out << kUsage;
    return 0;
  }
  if (args.size() != 2) {
    io.err << kUsage;
    return 2;
  }
  // Extraction needs no installation folder of its own.
  App app(AppSettings{});
  if (auto r = app.unzip(args[0], args[1]); !r) {
    io.err << "error: " << r.error().message << "\n";
    return 1;
  }
  return 0;
}

}  // namespace zv::tool
