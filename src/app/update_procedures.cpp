// Replacing the installed game or the launcher bundle with a downloaded archive.
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "app/app.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/process_list.h"

namespace zv {
namespace {

// The game counts as running when a process whose short name holds
// "zentivarollo" runs an executable from inside the installation folder. The
// launcher itself, and any other copy of it, runs from elsewhere and never
// counts; nor does this process.
Result<> ensureGameNotRunning(const std::string& basePath) {
  auto processes = listProcesses();
  if (!processes) return std::unexpected(processes.error());
  char resolved[PATH_MAX];
  if (::realpath(basePath.c_str(), resolved) == nullptr) return {};  // nothing runs from there
  std::string root = cleanPath(resolved);
  for (const auto& p : *processes) {
    if (p.pid == ::getpid() || p.name.find("zentivarollo") == std::string::npos) continue;
    if (!p.executable.empty() && isWithin(cleanPath(p.executable), root)) {
      return fail("game is running");
    }
  }
  return {};
}

Result<> removeMatching(const std::string& pattern) {
  auto matches = listMatching(pattern);
  if (!matches) return std::unexpected(matches.error());
  for (const auto& path : *matches) {
    if (auto r = removeAll(path); !r) return r;
  }
  return {};
}

}  // namespace

Result<> App::updateGame(const std::string& url) {
  if (auto r = cleanup(); !r) return r;
  // Deleting the bundle of a game the player is in would pull it from under them.
  if (auto r = ensureGameNotRunning(basePath()); !r) return r;
  if (auto r = removeMatching(joinPath(basePath(), "*.app")); !r) return r;
  if (auto r = downloadUpdate(url); !r) return r;
  std::string archive = archivePathFor(url);
  if (auto r = unzip(archive, basePath()); !r) return r;
  (void)removeEntry(archive);
  return {};
}

Result<> App::updateLauncher(const std::string& url) {
  if (auto r = cleanup(); !r) return r;
  if (auto r = downloadUpdate(url); !r) return r;
  if (auto r = removeMatching(launcherBundlePath()); !r) return r;
  std::string archive = archivePathFor(url);
  if (auto r = unzip(archive, settings().applicationsDir); !r) return r;
  (void)removeEntry(archive);
  return {};
}

}  // namespace zv
