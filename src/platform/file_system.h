// File-system services the launcher uses, as thin wrappers over POSIX calls
// that turn failures into Error values carrying the system's text, its error
// number and the kind of failure.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/file_status.h"

namespace zv {

// Status of `path`, following symbolic links: yes, no (it does not exist), or
// the error of any other failure.
Result<bool> exists(const std::string& path);

// The entries matched by `pattern`. The last element may hold "*" (any run of
// characters but "/") and "?"; the folder part is taken literally. Matches
// are listed as the folder joined with the name, in byte order of the names; a
// leading "." is an ordinary character and there is no descent. A folder that
// is missing or unreadable gives an empty list. A pattern without wildcard is
// an existence test that does not follow a final symbolic link. Only a
// malformed pattern is an error.
Result<std::vector<std::string>> listMatching(const std::string& pattern);

// Status of `path`, following symbolic links.
Result<FileStatus> fileStatus(const std::string& path);

// Status of the entry at `path` itself: a final symbolic link is not followed.
Result<FileStatus> entryStatus(const std::string& path);

// One entry of a folder with its own status: a link is not followed.
struct FolderEntry {
  std::string name;
  FileKind kind = FileKind::kOther;
  Permissions permissions = 0;
};

// The entries of a folder, without "." and "..", in byte order of the names.
Result<std::vector<FolderEntry>> listFolder(const std::string& path);

// Removes `path` and everything below it. A path that does not exist is no
// error; a symbolic link is removed itself, never what it points to. A folder
// of the tree that its owner may not read, write or search is opened up for
// the owner first, as it is going anyway.
Result<> removeAll(const std::string& path);

// Removes a file, a link or an empty folder.
Result<> removeEntry(const std::string& path);

// Gives the entry at `from` the path `to` in one step, on one volume: a file
// or link at `to` is replaced, as is an empty folder when `from` is a folder.
// A link at `from` is moved itself. Errors read "rename FROM to TO: ...".
Result<> renamePath(const std::string& from, const std::string& to);

// The absolute path of `path` with every symbolic link, "." and ".."
// resolved; the entry must exist. Errors read "realpath PATH: ...".
Result<std::string> realPath(const std::string& path);

// Sets the permission bits of `path` to `permissions`, following a link.
Result<> changeMode(const std::string& path, Permissions permissions);

// The whole content of a file.
Result<std::string> readWholeFile(const std::string& path);

// Hands the content of a file to `piece` as it is read, until the end or
// until `piece` returns false.
Result<> readFileInPieces(const std::string& path,
                          const std::function<bool(std::string_view)>& piece);

// The content of `path` when it is a regular file (a link is followed to it) of
// at most `limit` bytes. Nothing is read from anything else: a folder fails as
// a read does (EISDIR), a pipe, socket or device is refused without waiting
// for a writer, and a longer file is refused before its first byte. Room for
// `limit` bytes is taken at once, and the content is never moved while it
// is read, so no partial copy of a secret is left behind in freed memory.
Result<std::string> readRegularFile(const std::string& path, std::size_t limit);

// Opens for writing with create and truncate (`permissions` less the creation
// mask for a new file), writes `content`, closes. The first failure is
// returned.
Result<> writeWholeFile(const std::string& path, const std::string& content,
                        Permissions permissions);

// Makes one folder with `permissions` less the creation mask.
Result<> makeFolder(const std::string& path, Permissions permissions);

// Makes `path` and its missing ancestors, each with `permissions` less the
// creation mask. Folders that exist already are left as they are.
Result<> makeFolders(const std::string& path, Permissions permissions);

}  // namespace zv
