// plan: what a launcher in the field does with a status document.
#include <optional>
#include <ostream>

#include "tool/commands.h"

namespace zv::tool {
namespace {

constexpr char kUsage[] =
    "usage: zentivarollo-tool plan FILE [--version-file TEXT | --no-version-file] "
    "[--game present|missing]\n"
    "Prints the decision-table case (1-9) and what the launcher does: nothing,\n"
    "update-launcher URL, update-game URL or error TEXT. FILE - reads standard input.\n"
    "Defaults: no version file, game missing. Exit status 1 when the launcher fails.\n";

struct PlanOptions {
  std::string file;
  std::string localVersion;  // no version file reads as the empty text
  bool gameMissing = true;
};

std::optional<PlanOptions> parseOptions(const Args& args) {
  PlanOptions o;
  bool haveFile = false, haveVersionChoice = false, haveGame = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--version-file" && i + 1 < args.size() && !haveVersionChoice) {
      o.localVersion = args[++i];
      haveVersionChoice = true;
    } else if (a == "--no-version-file" && !haveVersionChoice) {
      haveVersionChoice = true;
    } else if (a == "--game" && i + 1 < args.size() && !haveGame &&
               (args[i + 1] == "present" || args[i + 1] == "missing")) {
      o.gameMissing = args[++i] == "missing";
      haveGame = true;
    } else if (!haveFile && (a == "-" || a.rfind("--", 0) != 0)) {
      o.file = a;
      haveFile = true;
    } else {
      return std::nullopt;
    }
  }
  if (!haveFile) return std::nullopt;
  return o;
}

}  // namespace

int runPlan(const Args& args, Streams io) {
  // At most FILE --version-file TEXT --game present.
  if (auto done = checkUsage(args, io, kUsage, 1, 5)) return *done;
  auto options = parseOptions(args);
  if (!options) {
    io.err << kUsage;
    return 2;
  }
  StatusReader reader;
  if (auto r = feedInput(options->file, io.in, reader); !r) return reportError(r.error(), io);
  auto document = std::move(reader).finish();
  if (!document) {
    io.out << "error " << document.error().message << "\n";
    return 1;
  }
  UpdateDecision d =
      launcherDecision(document->MacOSX, options->gameMissing, options->localVersion);
  io.out << decisionText(d) << "\n";
  // A launcher that fails here fails at every start: the release is not fit.
  return d.plan ? 0 : 1;
}

}  // namespace zv::tool
