// status FILE: the "MacOSX" section of a status document as the launcher
// reads it, one JSON object on one line.
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>

#include "platform/fs.h"
#include "status/status_document.h"
#include "tool/commands.h"

namespace zv::tool {
namespace {

constexpr const char* kUsage =
    "usage: zentivarollo-tool status FILE\n"
    "Reads FILE (\"-\" for standard input) as the launcher reads its status document and\n"
    "prints the \"MacOSX\" section as one JSON object.\n";

Result<std::string> readInput(const std::string& file, std::istream& in) {
  if (file != "-") return readWholeFile(file);
  std::ostringstream body;
  body << in.rdbuf();
  return body.str();
}

}  // namespace

int runStatus(const Args& args, Streams io) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    io.out << kUsage;
    return 0;
  }
  if (args.size() != 1) {
    io.err << kUsage;
    return 2;
  }
  auto body = readInput(args[0], io.in);
  if (!body) {
    io.err << "error: " << body.error().message << "\n";
    return 1;
  }
  auto status = readStatusDocument(*body);
  if (!status) {
    io.err << "error: " << status.error().message << "\n";
    return 1;
  }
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
