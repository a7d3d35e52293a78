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

std::string sectionText(const Platform& macos, bool signatures) {
  nlohmann::ordered_json section;
  section["CurrentVersion"] = macos.CurrentVersion;
  section["CurrentMD5"] = macos.CurrentMD5;
  section["LoaderCurrentVersion"] = macos.LoaderCurrentVersion;
  section["LoaderDownloadFileApp"] = macos.LoaderDownloadFileApp;
  section["LoaderDownloadFileLoader"] = macos.LoaderDownloadFileLoader;
  if (signatures) {
    section["CurrentSignature"] = macos.CurrentSignature;
    section["LoaderSignature"] = macos.LoaderSignature;
  }
  // Texts are bytes as the server sent them; invalid UTF-8 is shown replaced
  // rather than ending the tool.
  return section.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

int runStatus(const Args& args, Streams io) {
  if (auto done = checkUsage(args, io, kUsage, 1, 1)) return *done;
  StatusReader reader;
  if (auto r = feedInput(args[0], io.in, reader); !r) return reportError(r.error(), io);
  auto status = std::move(reader).finish();
  if (!status) return reportError(status.error(), io);
  io.out << sectionText(status->MacOSX) << "\n";
  return 0;
}

}  // namespace zv::tool
