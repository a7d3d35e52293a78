#include "archive/staging.h"

#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"

namespace zv {

bool isStagingName(std::string_view name) {
  return name.starts_with(kStagingPrefix);
}

Result<std::string> makeStagingFolder(const std::string& folder) {
  return makeTempFolderIn(folder, std::string(kStagingPrefix));
}

Result<std::string> setAside(const std::string& folder, const std::vector<std::string>& entries) {
  auto aside = makeStagingFolder(folder);
  if (!aside) return aside;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (auto r = renamePath(entries[i], joinPath(*aside, baseName(entries[i]))); !r) {
      for (size_t j = 0; j < i; ++j) {
        (void)renamePath(joinPath(*aside, baseName(entries[j])), entries[j]);
      }
      // Only when empty: an entry that could not go back must not be lost
      // with it. The next clean-up finds it then.
      (void)removeEntry(*aside);
      return std::unexpected(r.error());
    }
  }
  return aside;
}

Result<> replaceByRename(const std::string& folder, const std::string& incoming,
                         const std::string& place) {
  auto present = entryStatus(place);
  if (!present && !present.error().isNotFound()) return std::unexpected(present.error());
  std::string aside;
  if (present) {
    auto moved = setAside(folder, {place});
    if (!moved) return std::unexpected(moved.error());
    aside = *moved;
  }
  if (auto r = renamePath(incoming, place); !r) {
    if (!aside.empty()) {
      (void)renamePath(joinPath(aside, baseName(place)), place);
      (void)removeEntry(aside);
    }
    return r;
  }
  // What cannot be deleted now is no longer in place; the next clean-up
  // tries again.
  if (!aside.empty()) (void)removeAll(aside);
  return {};
}

}  // namespace zv
