// What the update procedure tests share: the installation folder and an
// applications folder under a fresh temporary folder, a local HTTPS server
// for the archives, and the events the page would get.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_settings.h"
#include "platform/file_system.h"
#include "support/https_server.h"
#include "support/recording_emitter.h"
#include "support/result_matchers.h"
#include "support/temp_folder.h"
#include "support/test_settings.h"
#include "support/zip_builder.h"

namespace zv::testing {

class UpdateFolders : public ::testing::Test {
 protected:
  UpdateFolders() {
    EXPECT_TRUE(makeFolders(base_, 0755));
    EXPECT_TRUE(makeFolders(apps_, 0755));
  }

  AppSettings settings() const { return settingsFor(base_, apps_); }

  // The bytes of an archive holding one bundle, whose Contents/MacOS/run
  // holds `content`.
  static std::string bundleArchive(const std::string& bundle, const std::string& content) {
    return zipBytes({unixEntry(bundle + "/", "", 040755),
                     unixEntry(bundle + "/Contents/", "", 040755),
                     unixEntry(bundle + "/Contents/MacOS/", "", 040755),
                     unixEntry(bundle + "/Contents/MacOS/run", content, 0100755)});
  }

  static std::vector<std::string> entriesOf(const std::string& pattern) {
    auto r = listMatching(pattern);
    EXPECT_OK(r);
    return r.value_or(std::vector<std::string>{});
  }

  TempFolder root_;
  std::string base_ = root_ / "base";
  std::string apps_ = root_ / "Applications";
  RecordingEmitter events_;
  HttpsServer server_;
};

}  // namespace zv::testing
