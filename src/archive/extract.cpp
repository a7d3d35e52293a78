// Unpacks an update archive below a target folder, entry by entry, with the
// permission bits the archive records.
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "archive/archive_directory.h"
#include "archive/extract.h"
#include "archive/staging.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/folder_beneath.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/system_error.h"

namespace zv {
namespace {

constexpr std::uint8_t kCreatorDos = 0;
constexpr std::uint8_t kCreatorUnix = 3;
constexpr std::uint8_t kCreatorNtfs = 11;
constexpr std::uint8_t kCreatorVfat = 14;
constexpr std::uint8_t kCreatorOsx = 19;

struct EntryMode {
  Permissions permissions = 0;  // 0777 bits
  Permissions special = 0;      // set-user-ID, set-group-ID, sticky
  bool directory = false;
};

EntryMode entryMode(std::uint8_t creator, std::uint32_t attributes, std::string_view name) {
  EntryMode m;
  switch (creator) {
    case kCreatorDos:
    case kCreatorNtfs:
    case kCreatorVfat:
      m.directory = (attributes & 0x10) != 0;
      m.permissions = m.directory ? 0777 : 0666;
      if ((attributes & 0x01) != 0) m.permissions &= ~0222;
      break;
    case kCreatorUnix:
    case kCreatorOsx: {
      std::uint32_t unixMode = attributes >> 16;
      m.permissions = unixMode & 0777;
      if ((unixMode & 0x800) != 0) m.special |= kSetUserId;
      if ((unixMode & 0x400) != 0) m.special |= kSetGroupId;
      if ((unixMode & 0x200) != 0) m.special |= kSticky;
      m.directory = (unixMode & 0xF000) == 0x4000;
      break;
    }
    default:
      break;
  }
  if (name.ends_with('/')) m.directory = true;
  return m;
}

bool skipped(std::string_view name) {
  return name == ".DS_Store" || name.find("__MACOSX") != std::string_view::npos;
}

// libzip's system code is the system's error number only for errors of the
// system kind; for the others it is a zlib or libzip detail that must not
// pass for one.
int systemCodeOf(zip_error_t* error) {
  return zip_error_system_type(error) == ZIP_ET_SYS ? zip_error_code_system(error) : 0;
}

std::unexpected<Error> zipFailure(zip_error_t* error) {
  return std::unexpected(systemError(zip_error_strerror(error), systemCodeOf(error)));
}

std::unexpected<Error> zipFailure(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  Error e = systemError(zip_error_strerror(&error), systemCodeOf(&error));
  zip_error_fini(&error);
  return std::unexpected(e);
}

// Owners that close on every way out. The archive is only read, so
// discarding it cannot fail; a stream's close has nothing left to report.
struct Archive {
  zip_t* handle = nullptr;
  ~Archive() {
    if (handle != nullptr) zip_discard(handle);
  }
};

struct Stream {
  zip_file_t* handle = nullptr;
  ~Stream() {
    if (handle != nullptr) zip_fclose(handle);
  }
};

std::unexpected<Error> lengthMismatch(const std::string& name) {
  return fail("entry length does not match its header: " + name);
}

// Copies the entry's data, counting it against the size its header records:
// libzip checks the CRC-32 but not the length, so a stream that runs past the
// recorded size is stopped at the first read that does, before it is written,
// and one that ends early fails too.
Result<> copyEntry(zip_file_t* stream, std::uint64_t recordedSize, File& file,
                   const std::string& name) {
  char buffer[64 * 1024];
  std::uint64_t copied = 0;
  for (;;) {
    zip_int64_t n = zip_fread(stream, buffer, sizeof buffer);
    if (n < 0) return zipFailure(zip_file_get_error(stream));
    if (n == 0) break;
    if (static_cast<std::uint64_t>(n) > recordedSize - copied) return lengthMismatch(name);
    copied += static_cast<std::uint64_t>(n);
    if (auto r = file.writeAll(std::string_view(buffer, static_cast<size_t>(n))); !r) return r;
  }
  if (copied != recordedSize) return lengthMismatch(name);
  return {};
}

// Where an entry is written: below the target whatever its name says, cleaned.
std::string entryPath(const std::string& root, const std::string& name) {
  return joinPath(root, name);
}

// `path` below `root` (both clean, `path` within `root`), "" for the root.
std::string_view relativeTo(std::string_view path, std::string_view root) {
  if (path == root) return {};
  if (root == ".") return path;
  return path.substr(root == "/" ? 1 : root.size() + 1);
}

// The elements of a relative path, each as a case-insensitive folder compares
// names; at most `limit` of them.
std::vector<std::string> foldedElements(std::string_view rel, size_t limit) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < rel.size() && out.size() < limit) {
    size_t j = rel.find('/', i);
    if (j == std::string_view::npos) j = rel.size();
    if (j > i) out.push_back(foldedName(rel.substr(i, j - i)));
    i = j + 1;
  }
  return out;
}

// Files an archive must not write: the archive itself, which an entry of its
// name would truncate mid-read, and what the caller keeps. An entry is refused
// when it lands on one of them or below it, with names matched as a
// case-insensitive folder matches them, or when the file it would open is one
// of them already.
class KeptPaths {
 public:
  KeptPaths(const std::string& root, const std::string& archive, const std::vector<KeptPath>& kept)
      : root_(root) {
    add(archive, "the archive being unpacked");
    for (const auto& k : kept) add(k.path, k.what);
  }

  Result<> check(const std::string& path, const std::string& name) const {
    std::vector<std::string> elements = foldedElements(relativeTo(path, root_), depth_);
    auto st = fileStatus(path);
    for (const auto& k : kept_) {
      bool below = !k.elements.empty() && elements.size() >= k.elements.size() &&
                   std::equal(k.elements.begin(), k.elements.end(), elements.begin());
      bool same = st && k.present && st->identity == k.identity;
      if (below || same) return fail("entry would overwrite " + k.what + ": " + name);
    }
    return {};
  }

 private:
  struct Kept {
    std::vector<std::string> elements;  // below the root, folded; empty when outside it
    bool present = false;
    FileIdentity identity;
    std::string what;
  };

  void add(const std::string& path, std::string what) {
    Kept k;
    k.what = std::move(what);
    if (auto st = fileStatus(path)) {
      k.present = true;
      k.identity = st->identity;
    }
    // Both sides absolute, so that spelling the archive and the target
    // differently (relative, with "..") does not hide the one in the other.
    // Without a working folder that can be named both stay relative, and
    // still compare alike.
    std::string full = absolutePath(path).value_or(cleanPath(path));
    std::string root = absolutePath(root_).value_or(cleanPath(root_));
    std::vector<std::string> all = foldedElements(full, full.size());
    std::vector<std::string> rootElements = foldedElements(root, root.size());
    if (all.size() > rootElements.size() &&
        std::equal(rootElements.begin(), rootElements.end(), all.begin())) {
      k.elements.assign(all.begin() + static_cast<std::ptrdiff_t>(rootElements.size()), all.end());
      depth_ = std::max(depth_, k.elements.size());
    }
    kept_.push_back(std::move(k));
  }

  std::string root_;
  std::vector<Kept> kept_;
  size_t depth_ = 0;
};

// A link below the target may point anywhere, so an entry that meets one is
// written nowhere; the target itself may be reached through links.
std::unexpected<Error> refusedAtLink(const Error& e, const std::string& name) {
  if (e.kind == ErrorKind::kLoop) return fail("entry passes through a link: " + name);
  return std::unexpected(e);
}

// Unpacks below `target`, judging the entries against the kept paths as
// though they were written below `destination`, where they go in the end.
Result<> extractFor(const std::string& archivePath, const std::string& target,
                    const std::string& destination, const std::vector<KeptPath>& kept) {
  // Opening the archive takes its whole directory into memory.
  if (auto r = checkArchiveDirectory(archivePath); !r) return r;
  Archive archive;
  int code = 0;
  archive.handle = zip_open(archivePath.c_str(), ZIP_RDONLY, &code);
  if (archive.handle == nullptr) return zipFailure(code);
  std::string root = cleanPath(target);
  zip_int64_t count = zip_get_num_entries(archive.handle, 0);

  // Refused before anything is written: a half-unpacked archive that has
  // already replaced a kept file cannot be undone.
  std::string finalRoot = cleanPath(destination);
  KeptPaths guard(finalRoot, archivePath, kept);
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* rawName = zip_get_name(archive.handle, i, ZIP_FL_ENC_RAW);
    if (rawName == nullptr) return zipFailure(zip_get_error(archive.handle));
    std::string name = rawName;
    if (skipped(name)) continue;
    std::string path = entryPath(finalRoot, name);
    if (!isWithin(path, finalRoot)) continue;  // refused in its turn below
    if (auto r = guard.check(path, name); !r) return r;
  }

  (void)makeFolders(target, 0755);  // an unusable target shows up at the first file
  auto folder = FolderBeneath::open(root);

  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* rawName = zip_get_name(archive.handle, i, ZIP_FL_ENC_RAW);
    if (rawName == nullptr) return zipFailure(zip_get_error(archive.handle));
    std::string name = rawName;
    if (skipped(name)) continue;

    // Only stored and deflated data is read, whatever else libzip could decode.
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.handle, i, ZIP_FL_ENC_RAW, &st) != 0) {
      return zipFailure(zip_get_error(archive.handle));
    }
    if ((st.valid & ZIP_STAT_COMP_METHOD) != 0 && st.comp_method != ZIP_CM_STORE &&
        st.comp_method != ZIP_CM_DEFLATE) {
      return zipFailure(ZIP_ER_COMPNOTSUPP);
    }
    if ((st.valid & ZIP_STAT_SIZE) == 0) return zipFailure(ZIP_ER_INCONS);
    Stream stream;
    stream.handle = zip_fopen_index(archive.handle, i, 0);
    if (stream.handle == nullptr) return zipFailure(zip_get_error(archive.handle));

    std::string path = entryPath(root, name);
    if (!isWithin(path, root)) return fail("entry outside the target folder: " + name);

    zip_uint8_t creator = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive.handle, i, 0, &creator, &attributes) != 0) {
      return zipFailure(zip_get_error(archive.handle));
    }
    EntryMode mode = entryMode(creator, attributes, name);
    std::string_view relative = relativeTo(path, root);
    if (mode.directory) {
      if (!folder) continue;
      // Failures to make folders show up at the first file below them.
      if (auto r = folder->makeFolders(relative, mode.permissions);
          !r && r.error().kind == ErrorKind::kLoop) {
        return refusedAtLink(r.error(), name);
      }
      continue;
    }
    if (!folder) return failErrno("open", path, folder.error().code);
    // The file's own bits, not 0755: a folder made for a 0644 file is not searchable.
    auto file = folder->createFile(relative, mode.permissions, mode.permissions | mode.special);
    if (!file) return refusedAtLink(file.error(), name);
    if (auto r = copyEntry(stream.handle, st.size, *file, name); !r) return r;
    // Written data that cannot be closed is not known to be stored.
    if (auto r = file->close(); !r) return r;
  }
  return {};
}

}  // namespace

Result<> extractArchive(const std::string& archive, const std::string& target,
                        const std::vector<KeptPath>& kept) {
  return extractFor(archive, target, target, kept);
}

Result<std::string> extractToStaging(const std::string& archive, const std::string& target,
                                     const std::vector<KeptPath>& kept) {
  (void)makeFolders(target, 0755);  // an unusable target shows up as the staging folder's error
  auto staging = makeStagingFolder(target);
  if (!staging) return staging;
  if (auto r = extractFor(archive, *staging, target, kept); !r) {
    // What cannot be deleted now is no bundle anywhere a listing looks; the
    // next clean-up tries again.
    (void)removeAll(*staging);
    return std::unexpected(r.error());
  }
  return staging;
}

}  // namespace zv
