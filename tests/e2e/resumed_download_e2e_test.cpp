// A game download broken off by the end of the launcher itself (killed, as a
// crash or a forced quit ends it), with the real launcher binary: the next
// start asks only for the rest, of the same version, and starts the game.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/launcher_fixture.h"
#include "support/archive_host.h"
#include "support/launcher_process.h"
#include "support/temp_folder.h"
#include "support/zip_builder.h"

namespace zv::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kGameBundle[] = "Zentivarollo Demo.app";

// A bundle of `files` stored resource files of `size` random bytes each.
std::string gameArchive(int files, std::size_t size) {
  std::vector<ZipEntry> entries{unixEntry(std::string(kGameBundle) + "/", "", 040755)};
  for (int i = 0; i < files; ++i) {
    entries.push_back(
        unixEntry(std::string(kGameBundle) + "/Contents/Resources/" + std::to_string(i),
                  fileBytes(size, i), 0100644));
    entries.back().method = kStored;
  }
  entries.push_back(unixEntry(std::string(kGameBundle) + "/Contents/MacOS/Zentivarollo Demo",
                              "#!/bin/sh\n", 0100755));
  return zipBytes(entries);
}

std::size_t sizeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

class ResumedDownloadE2E : public LauncherFixture {
 protected:
  void publish(const std::string& url) {
    server().serve("/jsonstatusV2.json",
                   R"({"MacOSX": {"CurrentVersion": "2.0.0", "LoaderDownloadFileApp": ")" + url +
                       R"(", "LoaderCurrentVersion": "1.0.7"}})",
                   200, "application/json");
  }
};

TEST_F(ResumedDownloadE2E, ADownloadBrokenOffByAKilledLauncherResumesAtTheNextStart) {
  const std::string archive = gameArchive(32, 64 * 1024);
  // About 2 MiB at 640 KiB a second: the launcher is well inside it when killed.
  constexpr std::size_t kPiece = 64 * 1024;
  ArchiveHost host(archive, {}, {.piece = kPiece, .pace = 100ms});
  publish(host.url());
  const std::string partial = base(".zentivarollo-download");

  auto first = start();
  for (int i = 0; i < 1200 && sizeOf(partial) < archive.size() * 4 / 10; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_GE(sizeOf(partial), archive.size() * 4 / 10) << first->output();
  first->signal(SIGKILL);
  ASSERT_TRUE(first->waitExit(30s));
  const std::size_t held = sizeOf(partial);
  ASSERT_LT(held, archive.size());
  EXPECT_TRUE(present(base(".zentivarollo-download.json")));
  EXPECT_TRUE(openCalls().empty());

  auto next = start();
  ASSERT_EQ(next->waitExit(120s), 0) << next->output();
  EXPECT_EQ(waitForOpenCalls(folder_ / "launcher", 1, 20s), (OpenCalls{{"-a", base(kGameBundle)}}));
  EXPECT_EQ(readFile(base("version.txt")), "2.0.0");
  EXPECT_EQ(readFile(base(std::string(kGameBundle) + "/Contents/Resources/31")),
            fileBytes(64 * 1024, 31));
  EXPECT_EQ(host.rangeStarts(), (std::vector<std::size_t>{0, held}));
  EXPECT_EQ(host.ifRanges().back(), "\"v1\"");
  // The file once, and at most a piece (with an answer's head) more for each
  // GET: what was in flight when the first launcher was killed.
  EXPECT_LE(host.bytesSent(), archive.size() + 2 * (kPiece + 1024));
  EXPECT_FALSE(present(partial));
}

}  // namespace
}  // namespace zv::testing
