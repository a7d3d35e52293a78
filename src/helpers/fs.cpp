#include "helpers/fs.h"

#include "platform/file.h"
#include "platform/file_copy.h"
#include "platform/file_system.h"
#include "platform/folder_identity.h"
#include "platform/paths.h"
#include "platform/system_error.h"

namespace zv::helpers {
namespace {

Result<> fill(File& in, File& out) {
  if (auto r = copyStream(in, out); !r) return r;
  if (auto r = flushToDevice(out); !r) return r;
  auto st = fileStatus(in.path());
  if (!st) return std::unexpected(st.error());
  // Only now, so that a read-only source can be written into its copy first.
  return changeMode(out.path(), st->permissions);
}

// The copy below a checked top: every level still refuses a destination that
// is already there, as a case-folding destination may meet two names as one.
Result<> copyFolder(const std::string& source, const std::string& destination,
                    Permissions permissions) {
  auto there = exists(destination);
  if (!there) return std::unexpected(there.error());
  if (*there) return fail("destination already exists");

  if (auto r = makeFolders(destination, permissions); !r) return r;

  auto entries = listFolder(source);
  if (!entries) return std::unexpected(entries.error());
  for (const auto& entry : *entries) {
    const std::string from = joinPath(source, entry.name);
    const std::string to = joinPath(destination, entry.name);
    // Links, named pipes, sockets and devices are left out: a bundle needs
    // none of them, and opening a pipe or a device could wait or read for ever.
    if (entry.kind == FileKind::kFolder) {
      if (auto r = copyFolder(from, to, entry.permissions); !r) return r;
    } else if (entry.kind == FileKind::kRegular) {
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
  if (st->kind != FileKind::kFolder) return fail("source is not a directory");

  // A destination inside the source would be listed while it is filled, and
  // the copy would grow until the paths get too long.
  auto inside = liesWithin(destination, *st);
  if (!inside) return std::unexpected(inside.error());
  if (*inside) return fail("destination lies inside the source");

  return copyFolder(source, destination, st->permissions);
}

Result<> CopyFile(const std::string& source, const std::string& destination) {
  // Not blocking, so that a named pipe or a device cannot stall the open;
  // only regular files are copied. A failed close of a file only read from
  // loses nothing.
  auto in = File::open(source, {.access = FileAccess::kRead, .nonBlocking = true});
  if (!in) return std::unexpected(in.error());
  auto st = in->status();
  if (!st) return std::unexpected(st.error());
  if (st->kind != FileKind::kRegular) {
    return std::unexpected(errorOf(ErrorKind::kInvalid, "copy " + source + ": not a regular file"));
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
