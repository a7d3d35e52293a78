/*
 * Replaces files whole on POSIX. The new content goes to a new file in the target's folder and is
 * forced to the device and closed; only then is the file renamed over the target, so the target
 * changes in one step or not at all. replaceFileContent uses a randomly named file from
 * createFileBeside and sets its mode exactly. replaceFile uses the fixed name path + ".new" and
 * lets the creation mask apply. Both run their steps in a lambda that stops at the first failure,
 * after which the new file is removed.
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/file.h"
#include "platform/file_copy.h"
#include "platform/file_status_posix.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/replace_file.h"
#include "platform/system_error.h"

namespace zv {

Result<std::string> createFileBeside(const std::string& path, Permissions permissions) {
  std::string clean = cleanPath(path);
  // The folder of the path: "a/b/c" gives "a/b", "/c" gives "/", and a bare "c" gives ".".
  std::string folder = clean.find('/') == std::string::npos
                           ? "."
                           : clean.substr(0, clean.rfind('/') == 0 ? 1 : clean.rfind('/'));
  // A leading "." keeps the unfinished file out of listings by pattern.
  std::string temp = joinPath(folder, "." + baseName(clean) + ".XXXXXX");
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return failErrno("mkstemp", temp, errno);
  File file = File::adopt(fd, temp);
  // mkstemp makes 0600; the file is to become what a plain create would make.
  if (::fchmod(fd, modeOf(permissions & ~fileCreationMask())) != 0) {
    int code = errno;
    (void)::unlink(temp.c_str());
    return failErrno("chmod", temp, code);
  }
  // Only the path is returned, so the descriptor is closed here; a failed close removes the file
  // as well.
  if (auto r = file.close(); !r) {
    (void)::unlink(temp.c_str());
    return std::unexpected(r.error());
  }
  return temp;
}

Result<> renameOver(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return failErrno("rename", from, errno);
  return {};
}

Result<> replaceFileContent(const std::string& path, std::string_view content,
                            Permissions permissions) {
  // Made 0600 first; the exact mode is set after reopening, whatever the mask.
  auto temp = createFileBeside(path, 0600);
  if (!temp) return std::unexpected(temp.error());
  Result<> done = [&]() -> Result<> {
    auto file =
        File::open(*temp, {.access = FileAccess::kWrite, .truncate = true, .noFollow = true});
    if (!file) return std::unexpected(file.error());
    if (::fchmod(file->descriptor(), modeOf(permissions)) != 0) {
      return failErrno("chmod", *temp, errno);
    }
    if (auto r = file->writeAll(content); !r) return r;
    if (auto r = flushToDevice(*file); !r) return r;
    if (auto r = file->close(); !r) return r;
    return renameOver(*temp, path);
  }();
  // Runs after any failure, a failed rename included, so the random file never outlives the call.
  if (!done) (void)removeEntry(*temp);
  return done;
}

Result<> replaceFile(const std::string& path, std::string_view content, Permissions permissions) {
  // A fixed name, so a leftover from an interrupted run is truncated and reused.
  const std::string fresh = path + ".new";
  Result<> done = [&]() -> Result<> {
    auto file = File::open(fresh, {.access = FileAccess::kWrite,
                                   .create = true,
                                   .truncate = true,
                                   .noFollow = true,
                                   .mode = permissions});
    if (!file) return std::unexpected(file.error());
    if (auto r = file->writeAll(content); !r) return r;
    // Without this a crash soon after the rename can leave an empty file
    // under the final name on some file systems; on a Mac only a full flush
    // reaches the device.
    if (auto r = flushToDevice(*file); !r) return r;
    if (auto r = file->close(); !r) return r;
    if (std::rename(fresh.c_str(), path.c_str()) != 0) {
      return failErrno("rename " + fresh + " " + path, errno);
    }
    return {};
  }();
  if (!done) (void)removeEntry(fresh);
  return done;
}

Permissions fileCreationMask() {
  // umask can only be read by setting it, so it is zeroed and put straight back.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return permissionsOf(mask);
}

// umask returns the previous mask, which the destructor restores.
ScopedCreationMask::ScopedCreationMask(Permissions mask)
    : old_(permissionsOf(::umask(modeOf(mask)))) {}

ScopedCreationMask::~ScopedCreationMask() {
  ::umask(modeOf(old_));
}

}  // namespace zv
