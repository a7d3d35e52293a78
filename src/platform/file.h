// An open file with one owner: opened with the options its caller needs,
// closed on every way out, and closed on request with the failure reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "platform/file_status.h"

namespace zv {

enum class FileAccess { kRead, kWrite, kReadWrite };

struct OpenOptions {
  FileAccess access = FileAccess::kRead;
  // Makes the file when nothing is at the path, with the permissions `mode`
  // less the creation mask.
  bool create = false;
  // With `create`: fails when anything is at the path, a link included
  // (dangling or not), so that nothing existing is opened or followed.
  bool exclusive = false;
  bool truncate = false;
  // Fails when the path's last element is a symbolic link instead of
  // following it. A file opened for writing is never followed.
  bool noFollow = false;
  // A named pipe opens without waiting for a writer, and reads from it do not
  // wait either; for callers that refuse anything but a regular file. A file
  // opened for writing is opened without waiting whatever this says, and is
  // left non-blocking only when this is set.
  bool nonBlocking = false;
  Permissions mode = 0666;
};

class File {
 public:
  // Opens `path`; the descriptor is never inherited by started programs and
  // never makes a terminal the controlling one. A file opened for writing must
  // be a regular file, not reached through a link at its last element: a
  // pipe, a device, a folder or a link there is refused without waiting or
  // truncating anything. Errors read "open PATH: ...".
  static Result<File> open(const std::string& path, const OpenOptions& options);
  // Owns `fd`, which another platform service opened, named by `path`.
  static File adopt(int fd, std::string path) { return File(fd, std::move(path)); }

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  // Closes a file still open; a failure then is lost, so callers that wrote
  // call close() themselves.
  ~File();

  // The path it was opened by, which names it in errors.
  const std::string& path() const { return path_; }
  // For the other operating-system services (mapping, in-kernel copies).
  int descriptor() const { return fd_; }

  // Reads up to `buffer.size()` bytes at the file's offset; 0 at the end.
  // An interrupted read is retried.
  Result<std::size_t> read(std::span<char> buffer);
  // Reads up to `buffer.size()` bytes from `offset` on, leaving the file's
  // offset where it was; fewer only at the end. An interrupted read is retried.
  Result<std::size_t> readAt(std::span<char> buffer, std::int64_t offset);

  // Writes all of `data` at the file's offset, however many calls it takes.
  Result<> writeAll(std::string_view data);

  // Status of the open file, whatever has happened to its path since.
  Result<FileStatus> status() const;
  Result<std::int64_t> size() const;

  // Cuts the file to `size` bytes, or lengthens it with zeros; the offset
  // stays where it was.
  Result<> resize(std::int64_t size);
  // Moves the file's offset to `offset` bytes from its start.
  Result<> seek(std::int64_t offset);

  // Writes the file's data through to the storage device (fsync).
  Result<> sync();

  // Closes now. A file that cannot be closed may have lost written data, so
  // the failure is the caller's to report. Closing twice fails (EBADF).
  Result<> close();

 private:
  File(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_ = -1;
  std::string path_;
};

}  // namespace zv
