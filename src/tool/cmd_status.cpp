// status FILE: the "MacOSX" section of a status document as the launcher
// reads it, one JSON object on one line.
#include <nlohmann/json.hpp>
#include <ostream>

#include "tool/commands.h"

namespace zv::tool {
namespace {

constexpr const char* kUsage =
    "usage: zentivarollo-tool status FILE\n"
    "Reads FILE (\"-\" for standard input) as the launcher reads its status document and\n"
    "prints the \"MacOSX\" section as one JSON object.\n";

}  // namespace

int runStatus(const Args& args, Streams io) {
  if (auto done = checkUsage(args, io, kUsage, 1, 1)) return *done;
  StatusReader reader;
  if (auto r = feedInput(args[0], io.in, reader); !r) return reportError(r.error(), io);
  auto status = std::move(reader).finish();
  if (!status) return reportError(status.error(), io);
  const Platform& mac = status->MacOSX;
  nlohmann::ordered_json section;
  section["CurrentVersion"] = mac.CurrentVersion;
  section["CurrentMD5"] = mac.CurrentMD5;
  section["LoaderCurrentVersion"] = mac.LoaderCurrentVersion;
  section["LoaderDownloadFileApp"] = mac.LoaderDownloadFileApp;
  section["LoaderDownloadFileLoader"] = mac.LoaderDownloadFileLoader;
  io.out << section.dump() << "\n";
  return 0;
}

}  // namespace zv::tool
