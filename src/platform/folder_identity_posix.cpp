#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "platform/file_status_posix.h"
#include "platform/file_system.h"
#include "platform/folder_identity.h"
#include "platform/paths.h"
#include "platform/system_error.h"

namespace zv {
namespace {

// The lexical parent of a clean path; none for "/", "." and a path made of "..".
std::optional<std::string> parentOf(const std::string& path) {
  if (path == "/" || path == "." || baseName(path) == "..") return std::nullopt;
  const size_t cut = path.rfind('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

}  // namespace

Result<bool> liesWithin(const std::string& path, const FileStatus& folder) {
  std::string place = cleanPath(path);
  for (;;) {
    struct stat st;
    if (::stat(place.c_str(), &st) == 0) break;
    const int err = errno;
    auto parent = parentOf(place);
    if ((err != ENOENT && err != ENOTDIR) || !parent) return failErrno("stat", place, err);
    place = std::move(*parent);
  }

  // With every link and ".." resolved, the real path's prefixes are the
  // folders that hold `place`, one by one up to the root.
  auto real = realPath(place);
  if (!real) return std::unexpected(real.error());
  std::string prefix = std::move(*real);
  for (;;) {
    struct stat st;
    if (::stat(prefix.c_str(), &st) != 0) return failErrno("stat", prefix, errno);
    if (fileStatusOf(st).identity == folder.identity) return true;
    if (prefix == "/") return false;
    const size_t cut = prefix.rfind('/');
    prefix = cut == 0 ? "/" : prefix.substr(0, cut);
  }
}

}  // namespace zv
