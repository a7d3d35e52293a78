#include "helpers/fs.h"

#include <cerrno>

#include "platform/file.h"
#include "platform/file_copy.h"
#include "platform/file_system.h"
#include "platform/folder_identity.h"
#include "platform/paths.h"

namespace zv::helpers {
namespace {

constexpr mode_t kModeBits = 07777;

Result<> fill(File& in, File& out) {
  if (auto r = copyStream(in, out); !r) return r;
  if (auto r = flushToDevice(out); !r) return r;
  auto st = fileStatus(in.path());
  if (!st) return std::unexpected(st.error());
  // Only now, so that a read-only source can be written into its copy first.
  return changeMode(out.path(), st->st_mode & kModeBits);
}

// The copy below a checked top: every level still refuses a destination that
// is already there, as a case-folding destination may meet two names as one.
Result<> copyFolder(const std::string& source, const std::string& destination, mode_t mode) {
  auto there = exists(destination);
  if (!there) return std::unexpected(there.error());
  if (*there) return fail("destination already exists");

  if (auto r = makeDirAll(destination, mode & kModeBits); !r) return r;

  auto entries = listFolder(source);
  if (!entries) return std::unexpected(entries.error());
  for (const auto& entry : *entries) {
    const std::string from = joinPath(source, entry.name);
    const std::string to = joinPath(destination, entry.name);
    // Links, named pipes, sockets and devices are left out: a bundle needs
    // none of them, and opening a pipe or a device could wait or read for ever.
    if (S_ISDIR(entry.mode)) {
      if (auto r = copyFolder(from, to, entry.mode); !r) return r;
    } else if (S_ISREG(entry.mode)) {
      if (auto r = CopyFile(from, to); !r) return r;
    }
  }
  return {};
}

}  // namespace

Result<> CopyDir(const std::string& sourcePath, const std::string& destinationPath) {
  const std::string source = cleanPath(sourcePath);
  const std::string destination = cleanPath(destinationPath);

  auto st = fileStatus(source);
  if (!st) return std::unexpected(st.error());
  if (!S_ISDIR(st->st_mode)) return fail("source is not a directory");

  // A destination inside the source would be listed while it is filled, and
  // the copy would grow until the paths get too long.
  auto inside = liesWithin(destination, *st);
  if (!inside) return std::unexpected(inside.error());
  if (*inside) return fail("destination lies inside the source");

  return copyFolder(source, destination, st->st_mode);
}

Result<> CopyFile(const std::string& source, const std::string& destination) {
  // Not blocking, so that a named pipe or a device cannot stall the open;
  // only regular files are copied. A failed close of a file only read from
  // loses nothing.
  auto in = File::open(source, {.access = FileAccess::kRead, .nonBlocking = true});
  if (!in) return std::unexpected(in.error());
  auto st = in->status();
  if (!st) return std::unexpected(st.error());
  if (!S_ISREG(st->st_mode)) {
    return std::unexpected(Error{"copy " + source + ": not a regular file", EINVAL});
  }

  auto out =
      File::open(destination, {.access = FileAccess::kReadWrite, .create = true, .truncate = true});
  if (!out) return std::unexpected(out.error());
  Result<> result = fill(*in, *out);
  // A failed close can mean lost data, so it wins over any earlier result.
  if (auto closed = out->close(); !closed) return closed;
  return result;
}

}  // namespace zv::helpers
