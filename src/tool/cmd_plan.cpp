// plan: what a launcher in the field does with a status document.
#include <optional>
#include <ostream>

#include "app/archive_name.h"
#include "app/update_decision.h"
#include "build_config.h"
#include "tool/commands.h"

namespace zv::tool {
namespace {

constexpr char kUsage[] =
    "usage: zentivarollo-tool plan FILE [--version-file TEXT | --no-version-file] "
    "[--game present|missing]\n"
    "Prints the decision-table case (1-9) and what the launcher does: nothing,\n"
    "update-launcher URL, update-game URL or error TEXT. FILE - reads standard input.\n"
    "Defaults: no version file, game missing.\n";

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

std::string decisionText(const UpdateDecision& d) {
  std::string text = std::to_string(d.caseNumber) + ' ';
  switch (d.action) {
    case UpdateDecision::Action::kNothing:
      return text + "nothing";
    case UpdateDecision::Action::kUpdateLauncher:
      return text + "update-launcher " + d.url;
    case UpdateDecision::Action::kUpdateGame:
      return text + "update-game " + d.url;
    case UpdateDecision::Action::kFail:
      return text + "error " + d.error.message;
  }
  return text;
}

int runPlan(const Args& args, Streams io) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    io.out << kUsage;
    return 0;
  }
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
  LocalGameState local{[&] { return options->gameMissing; },
                       [&]() -> Result<std::string> { return options->localVersion; }};
  UpdateDecision d = decideUpdate(document->MacOSX, build::kLauncherVersion, local);
  // The update procedures refuse an archive URL before they touch anything.
  if (d.action == UpdateDecision::Action::kUpdateLauncher ||
      d.action == UpdateDecision::Action::kUpdateGame) {
    if (auto name = archiveNameFor(d.url); !name) {
      d.action = UpdateDecision::Action::kFail;
      d.error = name.error();
    }
  }

  io.out << decisionText(d);
  io.out << "\n";
  return 0;
}

}  // namespace zv::tool
