// The launcher's one back-end object. Its upper-camel methods are callable
// from the page; the lower-camel ones are internal (public where the tests,
// the release tool or the benchmarks drive them one by one). Each concern
// lives in a file of its own in this folder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/app_settings.h"
#include "archive/extract.h"
#include "base/error.h"
#include "update/download.h"

namespace zv {

namespace http {
class Client;
}
namespace shell {
class EventEmitter;
struct Runtime;
}  // namespace shell
class StopSignal;

class App {
 public:
  explicit App(AppSettings settings);
  ~App();

  // --- Callable from the page ---------------------------------------------
  // The update check: launcher or game update as the status document says.
  Result<> CheckUpdates();
  // The game bundle path: the first "*.app" in basePath in byte order.
  Result<std::string> CheckIfGameExists();
  // Opens the game bundle with "open -a" and ends the process.
  Result<> StartGame();

  // --- Start hook, not exposed to the page ---------------------------------
  Result<> InitRuntime(shell::Runtime runtime);

  // --- Internal --------------------------------------------------------------
  // Self-installation into the applications folder; `argument0` is the
  // process's argument 0, absent when the process got none.
  Result<> checkInstallationFolder(const std::optional<std::string>& argument0);

  Result<std::string> getLocalVersion();
  Result<> setLocalVersion(const std::string& version);
  Result<> cleanup();

  // Downloads the archive at `url` to basePath under its archive name,
  // resuming what an earlier download of the same file left.
  Result<> downloadUpdate(const std::string& url);
  // extractToStaging: unpacks into a new staging folder in `target` and
  // returns it, for the update procedure to move its content into place.
  Result<std::string> unzip(const std::string& archive, const std::string& target,
                            const std::vector<KeptPath>& kept = {});

  // `signature` is the archive's base64 signature, checked only when the
  // settings carry an update public key.
  Result<> updateGame(const std::string& url, std::string_view signature = {});
  Result<> updateLauncher(const std::string& url, std::string_view signature = {});

  // Opens the launcher bundle and ends the process.
  Result<> restartLauncher();
  // The page's last step for when there is no page: once no update check
  // runs, StartGame.
  Result<> startGameAfterCheck();

  const AppSettings& settings() const { return settings_; }

 private:
  // basePath joined with the archive name of `url` (archiveNameFor), where
  // the download may store it: nothing there yet, or a regular file that it
  // replaces. A folder, a link or any other kind of entry there is an error.
  Result<std::string> archivePathFor(const std::string& url) const;

  // The one trip from an archive's URL to the stored archive, shared by both
  // update procedures: the name checked, the clean-up, `mayStart`, the HEAD,
  // the room for the archive and for its content in `target` checked,
  // `clearTheWay`, the download, the signature checked and the room for the
  // unpacked entries checked again. Gives the stored archive's path.
  // `cleared` tells the room `clearTheWay` gives back on the volume of the
  // installation folder, counted as free before it runs.
  Result<std::string> fetchArchive(const std::string& url, std::string_view signature,
                                   const std::string& target,
                                   const std::function<Result<>()>& mayStart = {},
                                   const std::function<Result<>()>& clearTheWay = {},
                                   const std::function<std::uint64_t()>& cleared = {});
  // "start_download", then the HEAD and what an earlier download left.
  Result<ArchiveDownload> startDownload(const std::string& url, const std::string& path);
  // The GETs, with the progress monitor beside them.
  Result<> finishDownload(ArchiveDownload& download);
  // Fails when `needed` bytes do not fit on the volume of `path` once
  // `cleared` bytes there are given back.
  Result<> checkRoom(const std::string& path, std::uint64_t needed,
                     std::uint64_t cleared = 0) const;

  // The download's monitor: the archive's growing size once a second.
  void printDownloadPercent(StopSignal& stop, const std::string& path, std::int64_t total);

  // Sends an event to the page; does nothing before InitRuntime. `args` is
  // the event's argument list, a JSON array.
  void emit(const std::string& name);
  void emit(const std::string& name, nlohmann::json args);

  const std::string& basePath() const { return settings_.basePath; }
  // applicationsFolder joined with "Zentivarollo.app".
  std::string launcherBundlePath() const;
  // basePath joined with "version.txt".
  std::string versionFilePath() const;
  // basePath joined with the lock that one update check at a time holds.
  std::string updateLockPath() const;

  AppSettings settings_;
  // Every request of the launcher goes through this one client, which
  // trusts what the settings say.
  std::unique_ptr<http::Client> http_;
  shell::EventEmitter* events_ = nullptr;
};

}  // namespace zv
