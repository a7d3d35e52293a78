#include "app/app.h"

#include <utility>

#include "build_config.h"
#include "platform/paths.h"

namespace zv {

AppSettings productSettings(std::string basePath) {
  AppSettings s;
  s.basePath = std::move(basePath);
  s.launcherVersion = build::kLauncherVersion;
  s.statusURL = build::kStatusURL;
  s.updatePublicKey = build::kUpdatePublicKey;
  return s;
}

App::App(AppSettings settings) : settings_(std::move(settings)) {}

Result<> App::InitRuntime(shell::Runtime runtime) {
  runtime_ = runtime;
  return {};
}

void App::emit(const std::string& name, nlohmann::json args) {
  if (runtime_.events != nullptr) runtime_.events->emit(name, std::move(args));
}

std::string App::launcherBundlePath() const {
  return joinPath(settings_.applicationsDir, "Zentivarollo.app");
}

std::string App::archivePathFor(const std::string& url) const {
  return joinPath(settings_.basePath, baseName(url));
}

}  // namespace zv
