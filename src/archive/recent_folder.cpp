/*
 * The folder of the previous file's parent is held open and reused while the following paths share
 * that parent; any other parent is reopened from the root.
 */
#include "archive/recent_folder.h"

namespace zv {

Result<File> RecentFolder::createFile(std::string_view relative, Permissions folderPermissions,
                                      Permissions filePermissions) {
  const size_t slash = relative.rfind('/');
  // A bare name goes straight into the root, and the held folder is kept.
  if (slash == std::string_view::npos) {
    return root_.createFile(relative, folderPermissions, filePermissions);
  }
  const std::string_view parent = relative.substr(0, slash);
  if (!held_ || heldPath_ != parent) {
    held_.reset();
    auto opened = root_.openFolders(parent, folderPermissions);
    // When the parent cannot be opened, nothing stays held and the root's createFile produces the
    // error.
    if (!opened) return root_.createFile(relative, folderPermissions, filePermissions);
    held_.emplace(std::move(*opened));
    heldPath_ = parent;
  }
  // Its errors name the same path as the root's would.
  return held_->createFile(relative.substr(slash + 1), folderPermissions, filePermissions);
}

}  // namespace zv
