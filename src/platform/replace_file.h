// Files replaced whole: the new content is written to a file beside the old
// one, in the same folder and so on the same volume, and renamed over it only
// once it is complete. A reader sees the old file or the new one, never a
// part, and a failure leaves the old one as it was.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/file_status.h"

namespace zv {

// Creates a new empty file in the folder of `path`, named after its last
// element with a random ending, with `permissions` less the creation mask,
// and returns its path. Nothing existing is opened or followed.
Result<std::string> createFileBeside(const std::string& path, Permissions permissions);

// Moves `from` to `to` in one step, replacing what is at `to` (a file, not a
// folder). Both must be on one volume. Errors read "rename FROM: ...".
Result<> renameOver(const std::string& from, const std::string& to);

// Writes `content` to a new file beside `path`, through to the device, and
// renames it over `path`; the new file gets `permissions` whatever the
// creation mask. On failure the new file is removed and `path` is untouched.
Result<> replaceFileContent(const std::string& path, std::string_view content,
                            Permissions permissions);

// Writes `content` to `path` with ".new" added (made with `permissions` less
// the creation mask, which the system applies as it creates the file, so it is
// safe beside other threads; a leftover there is emptied, a link not
// followed), writes it through to the device, and renames it over `path`. On
// failure the new file is removed and `path` is as it was. Errors read
// "open ...", "write ...", "fsync ..." or "rename OLD NEW: ...".
Result<> replaceFile(const std::string& path, std::string_view content, Permissions permissions);

// The process's file-creation mask, the permissions taken away from those a
// new file or folder asks for, unchanged. It is read by setting it, so only
// for a single-threaded program.
Permissions fileCreationMask();

// Sets the file-creation mask for its lifetime and puts the old one back. The
// mask belongs to the whole process: only for a single-threaded program.
class ScopedCreationMask {
 public:
  explicit ScopedCreationMask(Permissions mask);
  ~ScopedCreationMask();
  ScopedCreationMask(const ScopedCreationMask&) = delete;
  ScopedCreationMask& operator=(const ScopedCreationMask&) = delete;

 private:
  Permissions old_;
};

}  // namespace zv
