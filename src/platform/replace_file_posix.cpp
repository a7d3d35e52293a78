#include <cerrno>
#include <cstdio>

#include "platform/file.h"
#include "platform/fs.h"
#include "platform/replace_file.h"

namespace zv {

Result<> replaceFile(const std::string& path, std::string_view content, mode_t mode) {
  const std::string fresh = path + ".new";
  Result<> done = [&]() -> Result<> {
    auto file = File::open(fresh, {.access = FileAccess::kWrite,
                                   .create = true,
                                   .truncate = true,
                                   .noFollow = true,
                                   .mode = mode});
    if (!file) return std::unexpected(file.error());
    if (auto r = file->writeAll(content); !r) return r;
    // Without this a crash soon after the rename can leave an empty file
    // under the final name on some file systems.
    if (auto r = file->sync(); !r) return r;
    if (auto r = file->close(); !r) return r;
    if (std::rename(fresh.c_str(), path.c_str()) != 0) {
      return failErrno("rename " + fresh + " " + path, errno);
    }
    return {};
  }();
  if (!done) (void)removeEntry(fresh);
  return done;
}

}  // namespace zv
