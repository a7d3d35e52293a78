// Self-installation: a launcher started from a bundle outside the
// applications folder copies that bundle there and restarts from the copy.
#include "app/self_install.h"

#include "app/app.h"
#include "archive/staging.h"
#include "helpers/fs.h"
#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "platform/folder_identity.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace zv {

bool isBundleName(std::string_view element) {
  constexpr std::string_view kSuffix = ".app";
  if (element.size() <= kSuffix.size() || !element.ends_with(kSuffix)) return false;
  return element[element.size() - kSuffix.size() - 1] != '\n';
}

std::string startFolderOf(const std::string& absolutePath) {
  return absolutePath.substr(0, absolutePath.rfind('/') + 1);
}

std::optional<std::string> outermostBundle(const std::string& startFolder) {
  std::string path = "/";
  size_t begin = 0;
  while (begin <= startFolder.size()) {
    size_t end = startFolder.find('/', begin);
    if (end == std::string::npos) end = startFolder.size();
    std::string_view element(startFolder.data() + begin, end - begin);
    path = joinPath(path, element);
    if (isBundleName(element)) return path;
    begin = end + 1;
  }
  return std::nullopt;
}

namespace {

// Copies `bundle` to `target`, which lies directly in `folder`.
Result<> installCopy(const std::string& bundle, const std::string& folder,
                     const std::string& target) {
  auto staging = makeStagingFolder(folder);
  if (!staging) return std::unexpected(staging.error());
  const std::string copy = joinPath(*staging, baseName(target));
  Result<> installed = helpers::CopyDir(bundle, copy);
  if (installed) installed = replaceByRename(folder, copy, target);
  (void)removeAll(*staging);
  return installed;
}

}  // namespace

Result<> App::checkInstallationFolder(const std::optional<std::string>& argument0) {
  auto baseExists = exists(basePath());
  if (!baseExists) return std::unexpected(baseExists.error());
  if (!*baseExists) {
    if (auto r = makeFolder(basePath(), 0755); !r) return r;
  }

  // Held while the installed launcher is put back or replaced, so that
  // neither happens in the middle of another launcher's update. Tried, not
  // waited for: nothing is on screen yet, and an update takes as long as its
  // download. A lock that cannot be had at all cannot be held by an update
  // either.
  auto lock = FileLock::tryAcquire(updateLockPath());
  const bool otherUpdating = lock && !lock->has_value();
  // A launcher update cut off between moving the installed launcher aside and
  // moving the new one in left no launcher; the old one goes back first.
  if (!otherUpdating) putBackSetAside(settings().applicationsFolder);

  // Without argument 0 there is no start folder to judge.
  if (!argument0) return {};
  auto executable = absolutePath(*argument0);
  if (!executable) return std::unexpected(executable.error());
  const std::string startFolder = startFolderOf(*executable);

  // For "/Applications" this is the test that the first element below the
  // root is "Applications"; the start folder is already clean.
  if (isWithin(cleanPath(startFolder), cleanPath(settings().applicationsFolder))) return {};

  auto bundle = outermostBundle(startFolder);
  if (!bundle) return {};

  const std::string target = launcherBundlePath();
  // Checked before anything is removed, so that a start folder that names no
  // real bundle cannot cost the installed launcher.
  auto source = fileStatus(*bundle);
  if (!source) return std::unexpected(source.error());
  if (source->kind != FileKind::kFolder) return fail("source is not a directory");
  // The started bundle may be the installed one, or lie inside it, reached by
  // another spelling (a link on the way, other letter case): removing the
  // installed bundle would remove the source. A link at the launcher bundle
  // path is only a link; it is removed and replaced by a real copy.
  auto installed = entryStatus(target);
  if (!installed && !installed.error().isNotFound()) return std::unexpected(installed.error());
  if (installed && installed->kind == FileKind::kFolder) {
    auto inside = liesWithin(*bundle, *installed);
    if (!inside) return std::unexpected(inside.error());
    if (*inside) return fail("started bundle lies inside the installed launcher");
  }
  // Nor may the copy land inside the source, which the removal would cut into.
  // What is at the launcher bundle path goes, so its folder is what counts.
  auto intoSource = liesWithin(settings().applicationsFolder, *source);
  if (!intoSource) return std::unexpected(intoSource.error());
  if (*intoSource) return fail("installed launcher would lie inside the started bundle");

  if (otherUpdating) return fail("another launcher is updating");
  // The copy is made beside the installed launcher and swapped in by rename:
  // a copy that fails (a full disk, a file that cannot be read) or a process
  // that dies while copying leaves the installed launcher whole, never a
  // partial bundle where the player starts it. A staging folder left by a
  // death goes at the next update's clean-up.
  if (auto r = installCopy(*bundle, settings().applicationsFolder, target); !r) return r;
  return restartLauncher();
}

}  // namespace zv
