// Updates on a player's network and disk: a download that breaks is resumed
// by the next start, and an update that would not fit stops before the
// installed game is removed.
#include <gtest/gtest.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/mount.h>
#endif

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "archive/archive_name.h"
#include "platform/paths.h"
#include "support/archive_host.h"
#include "support/update_folders.h"
#include "update/partial_download.h"

namespace zv {
namespace {

using testing::ArchiveHost;
using testing::Fault;
using testing::HasErrorMessage;
using ::testing::HasSubstr;
using testing::IsOk;
using testing::readFile;
using ::testing::StartsWith;
using testing::unixEntry;
using testing::writeFile;

// A bundle whose one file holds `content`.
std::string gameArchive(const std::string& content) {
  return testing::zipBytes({unixEntry("New.app/", "", 040755),
                            unixEntry("New.app/Contents/", "", 040755),
                            unixEntry("New.app/Contents/MacOS/", "", 040755),
                            unixEntry("New.app/Contents/MacOS/run", content, 0100755)});
}

class ResumedUpdateTest : public testing::UpdateFolders {
 protected:
  // A game update by a launcher of its own, as one start makes it.
  static Result<> updateGame(AppSettings settings, testing::RecordingEmitter& events,
                             const std::string& url) {
    App app(std::move(settings));
    (void)app.InitRuntime(shell::Runtime{&events});
    return app.updateGame(url);
  }
  PartialDownloadFiles partial() const { return partialDownloadFiles(base_); }
};

// The first start's download breaks at 60 % and its retries meet a failing
// server; the next start asks only for the rest, of the same version, and
// its first progress sample already shows what was held.
TEST_F(ResumedUpdateTest, TheNextStartResumesABrokenDownload) {
  const std::string archive = gameArchive(testing::fileBytes(300'000, 3));
  const std::size_t held = archive.size() * 6 / 10;
  std::vector<Fault> faults = {{Fault::kDrop, held}};
  for (int i = 0; i < 6; ++i) faults.push_back({Fault::kStatus, 0, 503});
  ArchiveHost host(archive, faults);
  writeFile(base_ + "/Old.app/run", "old build");

  testing::RecordingEmitter first;
  ASSERT_THAT(
      updateGame(settings(), first, host.url()),
      HasErrorMessage(StartsWith("download failed after 6 tries: the server answered 503")));
  EXPECT_TRUE(entriesOf(base_ + "/*.app").empty());
  EXPECT_EQ(readFile(partial().data).size(), held);
  auto record = readPartialDownload(partial().record);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->url, host.url());
  EXPECT_EQ(record->validator, "\"v1\"");

  testing::RecordingEmitter second;
  ASSERT_OK(updateGame(settings(), second, host.url()));
  EXPECT_EQ(readFile(base_ + "/New.app/Contents/MacOS/run"), testing::fileBytes(300'000, 3));
  EXPECT_EQ(host.rangeStarts().back(), held);
  EXPECT_EQ(host.ifRanges().back(), "\"v1\"");
  EXPECT_EQ(host.bodyBytes(), archive.size()) << "no byte asked for twice";
  EXPECT_FALSE(testing::present(partial().data));
  EXPECT_FALSE(testing::present(partial().record));
  for (const auto& e : second.events()) {
    if (e.name != "download_progress") continue;
    EXPECT_EQ(e.args.at(0).at("size").get<double>(), static_cast<double>(held));
    break;
  }
}

// What an earlier download left is used only for the same version of the
// same file; anything else is removed and the download starts afresh.
TEST_F(ResumedUpdateTest, WhatWasLeftOfAnotherFileIsNotUsed) {
  const std::string archive = gameArchive("new build");
  ArchiveHost host(archive, {});
  struct Case {
    const char* name;
    std::string record;
    std::string data;
  } cases[] = {
      {"another URL",
       R"({"url":"https://elsewhere/Game.zip","validator":"\"v1\"","total":)" +
           std::to_string(archive.size()) + R"(,"held":10})",
       archive.substr(0, 10)},
      {"another version",
       R"({"url":")" + host.url() + R"(","validator":"\"v0\"","total":)" +
           std::to_string(archive.size()) + R"(,"held":10})",
       "0123456789"},
      {"a damaged record", "{\"url\":", archive.substr(0, 10)},
      {"more bytes than the file has",
       R"({"url":")" + host.url() + R"(","validator":"\"v1\"","total":)" +
           std::to_string(archive.size()) + R"(,"held":10})",
       archive + "trailing"},
      {"no record", "", archive.substr(0, 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)removeAll(base_ + "/New.app");
    if (!c.record.empty()) writeFile(partial().record, c.record);
    writeFile(partial().data, c.data);
    testing::RecordingEmitter events;
    ASSERT_OK(updateGame(settings(), events, host.url()));
    EXPECT_EQ(readFile(base_ + "/New.app/Contents/MacOS/run"), "new build");
    EXPECT_EQ(host.rangeStarts().back(), 0u) << "the whole file asked for";
  }
}

// A status document cannot name an archive that would land on the partial
// download or its record.
TEST_F(ResumedUpdateTest, AnArchiveCannotTakeThePartialDownloadsNames) {
  for (const std::string& path : {partial().data, partial().record, partial().record + ".new"}) {
    SCOPED_TRACE(path);
    EXPECT_THAT(archiveNameFor("https://updates.example.com/" + baseName(path)),
                HasErrorMessage(HasSubstr("would replace the partial download")));
  }
}

// The room an update needs is known from the HEAD: the rest of the archive
// and, until its directory can be read, as much again for its content. The
// installed game's own room counts, as the update removes it first.
TEST_F(ResumedUpdateTest, AnUpdateThatWouldNotFitStopsBeforeTheGameIsRemoved) {
  const std::string incompressible = gameArchive(testing::fileBytes(400'000, 5));
  const std::string compressible = gameArchive(std::string(2'000'000, '\0'));
  struct Case {
    const char* name;
    const std::string& archive;
    std::uint64_t free;
    std::size_t oldGame;  // bytes of the installed game
    std::string error;
    bool gameStays;
  } cases[] = {
      {"the archive and its content", incompressible, 500'000, 9, "not enough disk space: ", true},
      {"room for both", incompressible, 2'000'000, 9, "", false},
      {"room once the installed game is gone", incompressible, 500'000, 400'000, "", false},
      {"content far larger than the archive", compressible, 200'000, 9,
       "not enough disk space: 2.0 MB needed, 0.2 MB free", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)removeAll(base_ + "/New.app");
    writeFile(base_ + "/Old.app/run", testing::fileBytes(c.oldGame, 3));
    ArchiveHost host(c.archive, {});
    AppSettings s = settings();
    s.freeSpace = [&c](const std::string&) -> Result<std::uint64_t> { return c.free; };
    testing::RecordingEmitter events;
    auto r = updateGame(s, events, host.url());
    if (c.error.empty()) {
      ASSERT_OK(r);
      continue;
    }
    EXPECT_THAT(r, HasErrorMessage(HasSubstr(c.error)));
    EXPECT_EQ(testing::present(base_ + "/Old.app/run"), c.gameStays);
    if (c.gameStays) {
      EXPECT_EQ(host.gets(), 0u) << "nothing downloaded";
    }
    EXPECT_FALSE(testing::present(base_ + "/New.app"));
  }
}

// The same on a real small volume, where the system's own figure counts: a
// small file system mounted for the test, Linux only.
#ifdef __linux__
TEST_F(ResumedUpdateTest, ASmallVolumeKeepsTheInstalledGame) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small volume needs root";
  std::string volume = root_ / "small";
  ASSERT_OK(makeFolders(volume, 0755));
  if (::mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{volume};
  const std::string base = volume + "/Zentivarollo";
  writeFile(base + "/Old.app/run", "old build");
  ArchiveHost host(gameArchive(testing::fileBytes(700'000, 7)), {});
  testing::RecordingEmitter events;
  auto r = updateGame(testing::settingsFor(base, apps_), events, host.url());
  EXPECT_THAT(r, HasErrorMessage(StartsWith("not enough disk space: 1.4 MB needed, ")));
  EXPECT_EQ(readFile(base + "/Old.app/run"), "old build");
  EXPECT_EQ(host.gets(), 0u);
}
#endif

}  // namespace
}  // namespace zv
