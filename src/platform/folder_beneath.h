// A folder opened once, below which folders and files are made without
// following any symbolic link: what is already on disk below it may point
// anywhere, and nothing is to be written outside it through such a link.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/file.h"
#include "platform/file_status.h"

namespace zv {

class FolderBeneath {
 public:
  // Opens the folder at `path`, following links in the path itself: only
  // what lies below the folder is refused.
  static Result<FolderBeneath> open(const std::string& path);

  // `relative` is a clean path below the folder ("a/b", never "..", "." or
  // a leading "/"). Errors name the folder's path joined with it, as an open
  // of that whole path would; a symbolic link met on the way, as a folder of
  // `relative` or as its last element, fails as ErrorKind::kLoop (the code
  // ELOOP) and nothing is made through it. A path longer than the system
  // takes by name fails as ErrorKind::kTooLong (ENAMETOOLONG) before
  // anything is made.

  // Makes each missing folder of `relative`, its last element included, with
  // `permissions` less the creation mask; existing folders are left as they
  // are.
  Result<> makeFolders(std::string_view relative, Permissions permissions) const;

  // As makeFolders, and opens the last folder of `relative` for what is
  // made below it: a writer that makes many files in one folder walks its
  // path once.
  Result<FolderBeneath> openFolders(std::string_view relative, Permissions permissions) const;

  // Makes the missing folders above `relative` with `folderPermissions`, then
  // opens it write-only, creating it with `filePermissions` less the creation
  // mask or truncating the file that is there. A file there with other hard
  // links is replaced by a new one rather than written through; a pipe,
  // socket or device there is refused ("not a regular file") without being
  // opened.
  // Failures to make folders show up as the failure to open the file.
  Result<File> createFile(std::string_view relative, Permissions folderPermissions,
                          Permissions filePermissions) const;

  const std::string& path() const { return folder_.path(); }

 private:
  explicit FolderBeneath(File folder) : folder_(std::move(folder)) {}

  File folder_;
};

}  // namespace zv
