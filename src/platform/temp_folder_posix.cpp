/*
 * Makes fresh folders by handing mkdtemp a path that ends in six X's, which mkdtemp replaces in
 * place with a unique suffix. makeTempFolder only picks the parent folder: $TMPDIR when it is set
 * and not empty, else /tmp.
 */
#include <stdlib.h>  // mkdtemp on Linux
#include <unistd.h>  // mkdtemp on macOS

#include <cerrno>
#include <cstdlib>

#include "platform/paths.h"
#include "platform/system_error.h"
#include "platform/temp_folder.h"

namespace zv {

Result<std::string> makeTempFolder(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  return makeTempFolderIn(base != nullptr && *base != '\0' ? base : "/tmp", prefix);
}

Result<std::string> makeTempFolderIn(const std::string& folder, const std::string& prefix) {
  std::string path = joinPath(folder, prefix + "XXXXXX");
  if (::mkdtemp(path.data()) == nullptr) return failErrno("mkdtemp", path, errno);
  return path;
}

}  // namespace zv
