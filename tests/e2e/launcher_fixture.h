// What the whole-program tests of one launcher's starts share: a home with
// its "Library/Application Support", the status server on the launcher's
// fixed port (made on first use), and one process folder for every start, so
// that the record of "open" calls spans a launcher and the one it restarts.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "support/https_server.h"
#include "support/launcher_process.h"
#include "support/temp_folder.h"

namespace zv::testing {

class LauncherFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (DISPLAY)";
    home_ = folder_ / "home";
    writeFile(home_ + "/Library/Application Support/.keep", "");
  }

  HttpsServer& server() {
    if (!server_) server_ = std::make_unique<HttpsServer>(kLauncherStatusPort);
    return *server_;
  }
  // The installation folder, or `name` in it.
  std::string base(const std::string& name = "") const {
    return home_ + "/Library/Application Support/Zentivarollo" + (name.empty() ? "" : "/" + name);
  }
  std::unique_ptr<LauncherProcess> start(LaunchOptions o = {}) {
    o.home = home_;
    return std::make_unique<LauncherProcess>(folder_ / "launcher", o);
  }
  OpenCalls openCalls() const { return testing::openCalls(folder_ / "launcher"); }
  void forgetOpenCalls() {
    ASSERT_EQ(std::system(("rm -rf '" + folder_ / "launcher/open-calls" + "'").c_str()), 0);
  }

  TempFolder folder_;
  std::string home_;
  std::unique_ptr<HttpsServer> server_;
};

}  // namespace zv::testing
