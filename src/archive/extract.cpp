// Unpacks an update archive below a target folder, entry by entry, with the
// permission bits the archive records.
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "archive/archive_directory.h"
#include "archive/archive_source.h"
#include "archive/entry_data.h"
#include "archive/entry_plan.h"
#include "archive/extract.h"
#include "archive/ordered_pipeline.h"
#include "archive/recent_folder.h"
#include "archive/staging.h"
#include "archive/zip_error.h"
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

// Owners that close on every way out. The archive is only read, so
// discarding it cannot fail.
struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

// Opened through a source of our own, so that a failure keeps the system's
// error number beside libzip's code and each read is one system call.
Result<Archive> openArchive(const std::string& path) {
  auto source = openArchiveSource(path);
  if (!source) return std::unexpected(source.error());
  zip_error_t error;
  zip_error_init(&error);
  zip_t* handle = zip_open_from_source(*source, ZIP_RDONLY, &error);
  if (handle == nullptr) {
    zip_source_free(*source);
    auto failure = zipFailure(&error);
    zip_error_fini(&error);
    return failure;
  }
  zip_error_fini(&error);
  return Archive(handle);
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

// Every entry but the ones left out, in the archive's order. Nothing of an
// entry's data is read yet.
Result<std::vector<EntryPlan>> readPlans(zip_t* archive) {
  std::vector<EntryPlan> plans;
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* rawName = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
    if (rawName == nullptr) return zipFailure(zip_get_error(archive));
    EntryPlan plan;
    plan.index = i;
    plan.name = rawName;
    if (skipped(plan.name)) continue;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, i, ZIP_FL_ENC_RAW, &st) != 0) {
      return zipFailure(zip_get_error(archive));
    }
    if ((st.valid & ZIP_STAT_SIZE) != 0) plan.size = st.size;
    if ((st.valid & ZIP_STAT_COMP_METHOD) != 0) plan.method = st.comp_method;
    if ((st.valid & ZIP_STAT_COMP_SIZE) != 0) plan.compressedSize = st.comp_size;
    if ((st.valid & ZIP_STAT_CRC) != 0) plan.crc = st.crc;
    plan.plain =
        (st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method == ZIP_EM_NONE;
    zip_uint8_t creator = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, i, 0, &creator, &attributes) != 0) {
      return zipFailure(zip_get_error(archive));
    }
    plan.mode = entryMode(creator, attributes, plan.name);
    plans.push_back(std::move(plan));
  }
  return plans;
}

// The kept paths, judged below `destination`, where the entries go in the
// end. Applied to every entry before anything is written: a half-unpacked
// archive that has already replaced a kept file cannot be undone.
Result<> checkKept(const std::vector<EntryPlan>& plans, const std::string& destination,
                   const KeptPaths& guard) {
  for (const auto& plan : plans) {
    std::string path = entryPath(destination, plan.name);
    if (!isWithin(path, destination)) continue;  // refused when its turn comes to be written
    if (auto r = guard.check(path, plan.name); !r) return r;
  }
  return {};
}

// Writes the entries below `root`, which exists unless it cannot be made, in
// the archive's order, their data inflated ahead on other threads. An entry
// refused here ends the extraction with the earlier ones written.
Result<> writeEntries(zip_t* zip, const std::vector<EntryPlan>& plans, const std::string& root) {
  auto folder = FolderBeneath::open(root);
  SharedArchive archive(zip);
  OrderedPipeline pipeline(plans.size(), inflatingThreads(plans), kHeldBytes,
                           [&](std::size_t i, OrderedPipeline::Sink& sink) {
                             return prepareEntry(archive, plans[i], sink);
                           });
  if (auto r = pipeline.started(); !r) return r;
  std::optional<RecentFolder> recent;
  if (folder) recent.emplace(*folder);
  for (std::size_t i = 0; i < plans.size(); ++i) {
    const EntryPlan& plan = plans[i];
    // Only stored and deflated data is read, whatever else libzip could decode.
    if (!supported(plan)) return zipRefusal(ZIP_ER_COMPNOTSUPP);
    if (!plan.size) return zipRefusal(ZIP_ER_INCONS);
    if (auto r = pipeline.opened(i); !r) return r;

    std::string path = entryPath(root, plan.name);
    if (!isWithin(path, root)) return fail("entry outside the target folder: " + plan.name);
    std::string_view relative = relativeTo(path, root);
    if (plan.mode.directory) {
      if (!folder) continue;
      // Failures to make folders show up at the first file below them.
      if (auto r = folder->makeFolders(relative, plan.mode.permissions);
          !r && r.error().kind == ErrorKind::kLoop) {
        return refusedAtLink(r.error(), plan.name);
      }
      continue;
    }
    if (!folder) return failErrno("open", path, folder.error().code);
    // The file's own bits, not 0755: a folder made for a 0644 file is not searchable.
    auto file = recent->createFile(relative, plan.mode.permissions,
                                   plan.mode.permissions | plan.mode.special);
    if (!file) return refusedAtLink(file.error(), plan.name);
    for (;;) {
      auto piece = pipeline.next(i);
      if (!piece) return std::unexpected(piece.error());
      if (!*piece) break;
      if (auto r = file->writeAll(std::string_view((*piece)->data(), (*piece)->size())); !r) {
        return r;
      }
      pipeline.recycle(std::move(**piece));
    }
    // Written data that cannot be closed is not known to be stored.
    if (auto r = file->close(); !r) return r;
  }
  return {};
}

// An archive read, its entries checked against the kept paths.
struct CheckedArchive {
  Archive archive;
  std::vector<EntryPlan> plans;
};

// Reads the archive's entries and checks them against the kept paths as
// though they were written below `destination`.
Result<CheckedArchive> readChecked(const std::string& archivePath, const std::string& destination,
                                   const std::vector<KeptPath>& kept) {
  // Opening the archive takes its whole directory into memory.
  if (auto r = checkArchiveDirectory(archivePath); !r) return std::unexpected(r.error());
  auto archive = openArchive(archivePath);
  if (!archive) return std::unexpected(archive.error());
  auto plans = readPlans(archive->get());
  if (!plans) return std::unexpected(plans.error());
  std::string finalRoot = cleanPath(destination);
  if (auto r = checkKept(*plans, finalRoot, KeptPaths(finalRoot, archivePath, kept)); !r) {
    return std::unexpected(r.error());
  }
  return CheckedArchive{std::move(*archive), std::move(*plans)};
}

}  // namespace

Result<> extractArchive(const std::string& archive, const std::string& target,
                        const std::vector<KeptPath>& kept) {
  auto checked = readChecked(archive, target, kept);
  if (!checked) return std::unexpected(checked.error());
  (void)makeFolders(target, 0755);  // an unusable target shows up at the first file
  return writeEntries(checked->archive.get(), checked->plans, cleanPath(target));
}

Result<std::string> extractToStaging(const std::string& archive, const std::string& target,
                                     const std::vector<KeptPath>& kept) {
  (void)makeFolders(target, 0755);  // an unusable target shows up as the staging folder's error
  auto staging = makeStagingFolder(target);
  if (!staging) return staging;
  auto checked = readChecked(archive, target, kept);
  auto r = checked ? writeEntries(checked->archive.get(), checked->plans, cleanPath(*staging))
                   : Result<>(std::unexpected(checked.error()));
  if (!r) {
    // What cannot be deleted now is no bundle anywhere a listing looks; the
    // next clean-up tries again.
    (void)removeAll(*staging);
    return std::unexpected(r.error());
  }
  return staging;
}

}  // namespace zv
