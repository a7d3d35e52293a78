// Unpacks an update archive below a target folder, entry by entry, with the
// permission bits the archive records.
#include <zip.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "archive/archive_directory.h"
#include "archive/archive_source.h"
#include "archive/entry_inflate.h"
#include "archive/extract.h"
#include "archive/ordered_pipeline.h"
#include "archive/recent_folder.h"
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

// A refusal of this code's own, in libzip's words for it.
std::unexpected<Error> zipRefusal(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  auto failure = zipFailure(&error);
  zip_error_fini(&error);
  return failure;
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

std::unexpected<Error> lengthMismatch(const std::string& name) {
  return fail("entry length does not match its header: " + name);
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

// What the archive's directory says of one entry, read before anything is
// written.
struct EntryPlan {
  zip_uint64_t index = 0;
  std::string name;
  EntryMode mode;
  std::optional<std::uint64_t> size;    // none when the header leaves it out
  std::optional<std::uint16_t> method;  // the compression, when recorded
  std::optional<std::uint64_t> compressedSize;
  std::optional<std::uint32_t> crc;
  bool plain = false;  // recorded as not encrypted
};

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

// Entries are inflated this far ahead of the one writer at most; an entry
// larger than a whole piece is inflated and written in pieces.
constexpr std::size_t kHeldBytes = 12u << 20;
constexpr std::size_t kWholeEntry = 4u << 20;
constexpr std::size_t kPiece = 1u << 20;

bool supported(const EntryPlan& plan) {
  return !plan.method || *plan.method == ZIP_CM_STORE || *plan.method == ZIP_CM_DEFLATE;
}

// The archive shared by the threads that inflate: libzip reads it through
// one source, so every call on it or on its entries' streams takes turns.
class SharedArchive {
 public:
  explicit SharedArchive(zip_t* archive) : archive_(archive) {}

  // An entry's stream, closed on every way out.
  class Stream {
   public:
    Stream(SharedArchive& owner, zip_file_t* handle) : owner_(owner), handle_(handle) {}
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() {
      std::lock_guard lock(owner_.mutex_);
      zip_fclose(handle_);
    }
    // As zip_fread: 0 at the end of the data.
    Result<std::size_t> read(std::span<char> buffer) {
      std::lock_guard lock(owner_.mutex_);
      zip_int64_t n = zip_fread(handle_, buffer.data(), buffer.size());
      if (n < 0) return zipFailure(zip_file_get_error(handle_));
      return static_cast<std::size_t>(n);
    }
    // Fills `buffer` unless the data ends first; the bytes read.
    Result<std::size_t> readFull(std::span<char> buffer) {
      std::size_t got = 0;
      while (got < buffer.size()) {
        auto n = read(buffer.subspan(got));
        if (!n) return n;
        if (*n == 0) break;
        got += *n;
      }
      return got;
    }

   private:
    SharedArchive& owner_;
    zip_file_t* handle_;
  };

  Result<std::unique_ptr<Stream>> open(zip_uint64_t index, zip_flags_t flags) {
    std::lock_guard lock(mutex_);
    zip_file_t* handle = zip_fopen_index(archive_, index, flags);
    if (handle == nullptr) return zipFailure(zip_get_error(archive_));
    return std::make_unique<Stream>(*this, handle);
  }

 private:
  zip_t* archive_;
  std::mutex mutex_;
};

std::unexpected<Error> badDeflateData() {
  zip_error_t error;
  zip_error_init(&error);
  zip_error_set(&error, ZIP_ER_ZLIB, Z_DATA_ERROR);
  auto failure = zipFailure(&error);
  zip_error_fini(&error);
  return failure;
}

// The data as libzip decodes it, counted against the size its header
// records: libzip checks the CRC-32 but not the length, so a stream that runs
// past the recorded size is stopped at the first read that does, before it
// is handed on, and one that ends early fails too.
Result<> decodedPieces(SharedArchive::Stream& stream, const EntryPlan& plan,
                       OrderedPipeline::Sink& sink) {
  std::uint64_t copied = 0;
  for (;;) {
    const std::uint64_t room = *plan.size - copied;
    auto piece = sink.take(room < kPiece ? static_cast<std::size_t>(room) + 1 : kPiece);
    if (!piece) return {};
    auto n = stream.readFull(*piece);
    if (!n) return std::unexpected(n.error());
    if (*n > room) return lengthMismatch(plan.name);
    copied += *n;
    piece->resize(*n);
    sink.put(std::move(*piece));
    if (*n == 0) break;
  }
  if (copied != *plan.size) return lengthMismatch(plan.name);
  return {};
}

// The deflated data inflated here, whole: the CRC-32 is checked as libzip
// checks it, after the length.
Result<> inflatedWhole(SharedArchive::Stream& stream, const EntryPlan& plan,
                       OrderedPipeline::Sink& sink) {
  thread_local Piece raw;  // kept for the thread's next entry
  raw.resize(static_cast<std::size_t>(*plan.compressedSize));
  auto n = stream.readFull(raw);
  if (!n) return std::unexpected(n.error());
  if (*n != raw.size()) return zipRefusal(ZIP_ER_EOF);
  auto out = sink.take(static_cast<std::size_t>(*plan.size));
  if (!out) return {};
  const Inflated inflated = inflateWhole(raw, *out);
  if (inflated.outcome == InflateOutcome::kTooLong) return lengthMismatch(plan.name);
  if (inflated.outcome == InflateOutcome::kBadData) return badDeflateData();
  out->resize(inflated.size);
  if (crc32Of(*out) != *plan.crc) return zipRefusal(ZIP_ER_CRC);
  if (inflated.size != *plan.size) return lengthMismatch(plan.name);
  sink.put(std::move(*out));
  return {};
}

// The deflated data inflated here in pieces, each handed on as it is done.
Result<> inflatedPieces(SharedArchive::Stream& stream, const EntryPlan& plan,
                        OrderedPipeline::Sink& sink) {
  StreamInflater inflater;
  Piece raw(static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, *plan.compressedSize)));
  std::span<const char> pending;
  std::uint64_t rawLeft = *plan.compressedSize, produced = 0;
  std::uint32_t crc = 0;
  bool ended = false;
  while (!ended) {
    const std::uint64_t room = *plan.size - produced;
    // With nothing left to fill, one byte's room shows whether the stream holds more.
    auto piece =
        sink.take(room == 0 ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, room)));
    if (!piece) return {};
    std::size_t filled = 0;
    while (filled < piece->size() && !ended) {
      if (pending.empty() && rawLeft > 0) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(raw.size(), rawLeft));
        auto n = stream.readFull(std::span<char>(raw).first(want));
        if (!n) return std::unexpected(n.error());
        if (*n != want) return zipRefusal(ZIP_ER_EOF);
        rawLeft -= want;
        pending = std::span<const char>(raw).first(want);
      }
      auto step = inflater.step(pending, std::span<char>(*piece).subspan(filled));
      pending = pending.subspan(step.consumed);
      filled += step.produced;
      ended = step.ended;
      if (step.bad) return badDeflateData();
      // The data ran out before the stream's end.
      if (!ended && pending.empty() && rawLeft == 0 && step.produced == 0) return badDeflateData();
    }
    if (filled > room) return lengthMismatch(plan.name);
    crc = crc32Of(std::span<const char>(*piece).first(filled), crc);
    produced += filled;
    piece->resize(filled);
    sink.put(std::move(*piece));
  }
  if (crc != *plan.crc) return zipRefusal(ZIP_ER_CRC);
  if (produced != *plan.size) return lengthMismatch(plan.name);
  return {};
}

// Reads and inflates one entry for the writer. Deflated data that is not
// encrypted is inflated here, from libzip's raw stream; anything else libzip
// decodes, refusing what it cannot.
Result<> prepareEntry(SharedArchive& archive, const EntryPlan& plan, OrderedPipeline::Sink& sink) {
  if (!supported(plan) || !plan.size) return {};  // refused by the writer before it asks
  const bool inflateHere = plan.method == ZIP_CM_DEFLATE && plan.plain && plan.compressedSize &&
                           plan.crc && !plan.mode.directory;
  auto stream = archive.open(plan.index, inflateHere ? ZIP_FL_COMPRESSED : 0);
  if (!stream) return std::unexpected(stream.error());
  sink.opened();
  if (plan.mode.directory) return {};
  if (!inflateHere) return decodedPieces(**stream, plan, sink);
  if (*plan.size <= kWholeEntry && *plan.compressedSize <= kWholeEntry) {
    return inflatedWhole(**stream, plan, sink);
  }
  return inflatedPieces(**stream, plan, sink);
}

// One thread per core, but no more than the data needs: a small archive is
// not worth the threads it would start.
std::size_t inflatingThreads(const std::vector<EntryPlan>& plans) {
  const std::uint64_t cores = std::max(1u, std::thread::hardware_concurrency());
  std::uint64_t bytes = 0;  // as recorded, so counted no further than needed
  for (const auto& plan : plans) {
    if (bytes >= cores * kWholeEntry) break;
    bytes += std::min<std::uint64_t>(plan.compressedSize.value_or(0), kWholeEntry);
  }
  return static_cast<std::size_t>(std::min(cores, bytes / kWholeEntry + 1));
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
