#include "app/app_settings.h"

#include <utility>

#include "build_config.h"

namespace zv {

AppSettings productSettings(std::string basePath) {
  AppSettings s;
  s.basePath = std::move(basePath);
  s.launcherVersion = build::kLauncherVersion;
  s.statusURL = build::kStatusURL;
  s.updatePublicKey = build::kUpdatePublicKey;
  s.extraCAFile = build::kExtraCAFile;
  return s;
}

}  // namespace zv
