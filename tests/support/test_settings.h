// Launcher settings for tests that build an App: the product's defaults, the
// folders the test names, and trust in the local test servers' authority.
#pragma once

#include <chrono>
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
  // A broken download is tried again at once.
  s.retryPause = [](std::chrono::milliseconds) {};
  return s;
}

}  // namespace zv::testing
