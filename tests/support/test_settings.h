// Launcher settings for tests that build an App: the product's defaults, the
// folders the test names, and trust in the local test servers' authority.
#pragma once

#include <string>
#include <utility>

#include "app/app_settings.h"
#include "support/https_server.h"

namespace zv::testing {

inline AppSettings settingsFor(std::string basePath,
                               std::string applicationsFolder = "/Applications") {
  AppSettings s;
  s.basePath = std::move(basePath);
  s.applicationsFolder = std::move(applicationsFolder);
  s.extraCAFile = kTestAuthority;
  return s;
}

}  // namespace zv::testing
