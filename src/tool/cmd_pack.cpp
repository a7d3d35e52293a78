// pack: a bundle folder into a ZIP archive that the launcher's extraction
// turns back into the same tree. The archive is then read back through the
// ZIP library, as the extraction reads it, and compared with the bundle
// before it replaces ARCHIVE.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/interrupt_cleanup.h"
#include "platform/paths.h"
#include "platform/replace_file.h"
#include "platform/system_error.h"
#include "platform/temp_folder.h"
#include "tool/commands.h"
#include "tool/file_deflater.h"
#include "tool/pack_entry.h"
#include "tool/packed_archive_check.h"
#include "tool/zip_writer.h"

namespace zv::tool {
namespace {

constexpr char kUsage[] =
    "usage: zentivarollo-tool pack BUNDLE ARCHIVE [--dereference]\n"
    "Writes the folder BUNDLE into the ZIP archive ARCHIVE, the bundle's folder at its top,\n"
    "with each entry's permission bits, so that the launcher unpacks exactly BUNDLE.\n"
    "macOS metadata is left out, each file named: .DS_Store, __MACOSX, and ._NAME when it\n"
    "holds AppleDouble data or NAME lies beside it. The same bundle always gives\n"
    "the same bytes. Symbolic links are refused, as the launcher writes them as files;\n"
    "--dereference stores what a link inside the bundle points to. The archive is\n"
    "read back as the launcher reads it and compared with BUNDLE before it replaces ARCHIVE.\n";

// The first four bytes of AppleDouble data, in which a Mac keeps a file's
// extended attributes and resource fork on a volume that has no place for
// them, under the file's name with "._" before it.
constexpr char kAppleDoubleMagic[] = {0x00, 0x05, 0x16, 0x07};

bool holdsAppleDouble(const std::string& path) {
  auto st = entryStatus(path);
  if (!st || st->kind != FileKind::kRegular) return false;
  auto file = File::open(path, {.access = FileAccess::kRead, .nonBlocking = true});
  if (!file) return false;
  char start[sizeof kAppleDoubleMagic];
  auto n = file->readAt(start, 0);
  return n && *n == sizeof start && std::equal(start, start + sizeof start, kAppleDoubleMagic);
}

// Why an entry of a folder holding `names` is macOS metadata, which the
// launcher would not need or not unpack; nothing for a file of the bundle's
// own. A "._" name is metadata only when it shows it: a game may have a file
// of that name.
std::optional<std::string> macMetadata(const std::string& path, const std::string& name,
                                       const std::set<std::string>& names) {
  if (name == ".DS_Store") return "Finder data";
  if (name == "__MACOSX") return "macOS archive metadata";
  if (!name.starts_with("._")) return std::nullopt;
  if (names.contains(name.substr(2))) return "AppleDouble file of " + name.substr(2);
  if (holdsAppleDouble(path)) return "AppleDouble data";
  return std::nullopt;
}

// The bundle's tree as it goes into the archive, and what stops it.
class BundleWalk {
 public:
  BundleWalk(std::string root, bool dereference)
      : root_(std::move(root)), dereference_(dereference) {}

  void folder(const std::string& path, const std::string& name) {
    auto st = fileStatus(path);
    if (!st) return refuse("cannot read", name, st.error().message);
    auto entries = listFolder(path);
    if (!entries) return refuse("cannot read", name, entries.error().message);
    if (!entries->empty() && (st->permissions & 0300) != 0300) {
      refuse("folder its owner may not write or search, so nothing can be unpacked into it", name);
    }
    ancestors_.push_back(st->identity);
    std::set<std::string> names;
    for (const auto& e : *entries) names.insert(e.name);
    for (const auto& e : *entries) entry(joinPath(path, e.name), name + e.name, e, names);
    ancestors_.pop_back();
  }

  std::vector<PackEntry> entries;
  std::vector<std::string> links, problems;
  std::vector<std::string> leftOut;  // each "NAME (why)"

 private:
  void entry(const std::string& path, const std::string& name, const FolderEntry& e,
             const std::set<std::string>& names) {
    if (auto why = macMetadata(path, e.name, names)) {
      leftOut.push_back(name + (e.kind == FileKind::kFolder ? "/" : "") + " (" + *why + ")");
      return;
    }
    if (e.name.find("__MACOSX") != std::string::npos) {
      return refuse("name the launcher leaves out, as it holds \"__MACOSX\"", name);
    }
    FileStatus st;
    if (e.kind == FileKind::kSymbolicLink) {
      if (!dereference_) {
        links.push_back(name);
        return;
      }
      auto target = realPath(path);
      if (!target)
        return refuse("symbolic link that cannot be followed", name, target.error().message);
      if (!isWithin(*target, root_))
        return refuse("symbolic link out of the bundle", name, *target);
      auto followed = fileStatus(path);
      if (!followed) return refuse("cannot read", name, followed.error().message);
      st = *followed;
    } else {
      auto own = entryStatus(path);
      if (!own) return refuse("cannot read", name, own.error().message);
      st = *own;
    }
    if (st.kind == FileKind::kFolder) {
      if (std::find(ancestors_.begin(), ancestors_.end(), st.identity) != ancestors_.end()) {
        return refuse("symbolic link that loops", name);
      }
      entries.push_back({name + "/", path, true, st.permissions, 0});
      folder(path, name + "/");
    } else if (st.kind == FileKind::kRegular) {
      entries.push_back({name, path, false, st.permissions, st.size});
    } else {
      refuse("special file (a pipe, socket or device)", name);
    }
  }

  void refuse(const std::string& what, const std::string& name, const std::string& detail = "") {
    problems.push_back(what + ": " + name + (detail.empty() ? "" : " (" + detail + ")"));
  }

  std::string root_;
  bool dereference_;
  std::vector<FileIdentity> ancestors_;
};

// Files up to this size are read and deflated whole ahead of the writer, at
// most kReadAhead bytes of them at a time; larger ones the writer streams.
constexpr std::uint64_t kWholeFileLimit = 4 << 20;
constexpr std::uint64_t kReadAhead = 32 << 20;
constexpr std::size_t kStreamPiece = 1 << 20;

unsigned cores() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

// Streams a file too large to hold: deflated when its start shrinks, and
// written again stored when the whole did not. Returns its CRC-32.
Result<std::uint32_t> streamFile(ZipWriter& writer, const PackEntry& e) {
  auto file = File::open(e.source, {});
  if (!file) return std::unexpected(file.error());
  std::vector<char> piece(kStreamPiece);
  auto readPiece = [&]() -> Result<std::size_t> {
    std::size_t have = 0;
    while (have < piece.size()) {
      auto n = file->read(std::span<char>(piece).subspan(have));
      if (!n) return std::unexpected(n.error());
      if (*n == 0) break;
      have += *n;
    }
    return have;
  };
  auto first = readPiece();
  if (!first) return std::unexpected(first.error());
  auto shrinks = startShrinks(std::string_view(piece.data(), std::min(*first, kSampleBytes)));
  if (!shrinks) return std::unexpected(shrinks.error());
  ZipMethod method = *shrinks ? ZipMethod::kDeflate : ZipMethod::kStore;

  for (;;) {
    if (auto r = writer.beginFile(e, method); !r) return std::unexpected(r.error());
    z_stream z{};
    if (method == ZipMethod::kDeflate &&
        deflateInit2(&z, kDeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      return fail("deflate failed: " + e.name);
    }
    std::vector<char> out(method == ZipMethod::kDeflate ? kStreamPiece : 0);
    uLong crc = crc32_z(0, nullptr, 0);
    std::uint64_t read = 0, written = 0;
    Result<> status = [&]() -> Result<> {
      std::size_t have = *first;
      for (;;) {
        read += have;
        if (read > e.size) break;
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(piece.data()), have);
        bool last = have < piece.size();
        if (method == ZipMethod::kStore) {
          if (auto r = writer.write(std::string_view(piece.data(), have)); !r) return r;
          written += have;
        } else {
          z.next_in = reinterpret_cast<Bytef*>(piece.data());
          z.avail_in = static_cast<uInt>(have);
          int code;
          do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            code = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            if (code == Z_STREAM_ERROR) return fail("deflate failed: " + e.name);
            std::size_t n = out.size() - z.avail_out;
            if (auto r = writer.write(std::string_view(out.data(), n)); !r) return r;
            written += n;
          } while (z.avail_out == 0 || (last && code != Z_STREAM_END));
        }
        if (last) break;
        auto next = readPiece();
        if (!next) return std::unexpected(next.error());
        have = *next;
      }
      if (read != e.size) return fail("changed while being packed: " + e.name);
      return {};
    }();
    if (method == ZipMethod::kDeflate) deflateEnd(&z);
    if (!status) return std::unexpected(status.error());
    auto sum = static_cast<std::uint32_t>(crc);
    if (method == ZipMethod::kDeflate && written >= e.size) {
      // Its start shrank, the whole did not: stored after all, read again.
      if (auto r = writer.rewindFile(); !r) return std::unexpected(r.error());
      if (auto r = file->seek(0); !r) return std::unexpected(r.error());
      first = readPiece();
      if (!first) return std::unexpected(first.error());
      method = ZipMethod::kStore;
      continue;
    }
    if (auto r = writer.endFile(method, sum, written); !r) return std::unexpected(r.error());
    return sum;
  }
}

// Writes the entries in their order into `path`, each file's data deflated
// on every core, and returns each file's CRC-32 as read from the bundle.
Result<std::vector<std::uint32_t>> writeArchive(const std::string& path,
                                                const std::vector<PackEntry>& entries) {
  auto out = File::open(path, {.access = FileAccess::kWrite, .truncate = true});
  if (!out) return std::unexpected(out.error());
  std::vector<std::uint32_t> crcs(entries.size());
  {
    FileDeflater deflater(entries, cores(), kWholeFileLimit, kReadAhead);
    ZipWriter writer(*out);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const PackEntry& e = entries[i];
      if (e.folder) {
        if (auto r = writer.addFolder(e); !r) return std::unexpected(r.error());
        continue;
      }
      auto packed = deflater.take(i);
      if (!packed) return std::unexpected(packed.error());
      if (*packed) {
        const PackedFile& p = **packed;
        if (auto r = writer.addFile(e, p.method, p.crc, p.data); !r) {
          return std::unexpected(r.error());
        }
        crcs[i] = p.crc;
      } else {
        auto crc = streamFile(writer, e);
        if (!crc) return std::unexpected(crc.error());
        crcs[i] = *crc;
      }
    }
    if (auto r = writer.finish(); !r) return std::unexpected(r.error());
  }
  if (auto r = out->close(); !r) return std::unexpected(r.error());
  return crcs;
}

// Writes the archive, reads it back and compares, and renames it over
// `archive`. Everything unfinished lies in a private folder beside `archive`,
// which goes on every way out, a signal included.
Result<> packInto(const std::string& archive, const std::vector<PackEntry>& entries) {
  InterruptCleanup cleanup;
  const std::string name = baseName(cleanPath(archive));
  const std::string folder = cleanPath(archive + "/..");
  auto beside = makeTempFolderIn(folder, "." + name + ".");
  if (!beside) return std::unexpected(beside.error());
  cleanup.add(*beside);

  Result<> done = [&]() -> Result<> {
    // Made as a plain create would make it.
    auto temp = createFileBeside(joinPath(*beside, name), 0666);
    if (!temp) return std::unexpected(temp.error());
    auto crcs = writeArchive(*temp, entries);
    if (!crcs) return std::unexpected(crcs.error());
    if (auto r = checkPackedArchive(*temp, entries, *crcs, cores()); !r) return r;
    return renameOver(*temp, archive);
  }();
  (void)removeAll(*beside);
  return done;
}

struct PackOptions {
  std::string bundle, archive;
  bool dereference = false;
};

std::optional<PackOptions> parseOptions(const Args& args) {
  PackOptions o;
  std::vector<std::string> paths;
  for (const auto& a : args) {
    if (a == "--dereference" && !o.dereference) {
      o.dereference = true;
    } else if (!a.starts_with("--") && paths.size() < 2) {
      paths.push_back(a);
    } else {
      return std::nullopt;
    }
  }
  if (paths.size() != 2) return std::nullopt;
  o.bundle = paths[0];
  o.archive = paths[1];
  return o;
}

std::string problemsText(const std::string& bundle, const BundleWalk& walk) {
  std::string text = bundle + " cannot be packed as it is:";
  for (const auto& p : walk.problems) text += "\n  " + p;
  if (!walk.links.empty()) {
    text +=
        "\n  symbolic links, which the launcher unpacks as files holding the link's target"
        " (--dereference stores what a link inside the bundle points to):";
    for (const auto& l : walk.links) text += "\n    " + l;
  }
  return text;
}

}  // namespace

int runPack(const Args& args, Streams io) {
  if (auto done = checkUsage(args, io, kUsage, 2, 3)) return *done;
  auto options = parseOptions(args);
  if (!options) {
    io.err << kUsage;
    return 2;
  }
  auto st = fileStatus(options->bundle);
  if (!st) return reportError(st.error(), io);
  if (st->kind != FileKind::kFolder) {
    return reportError(errorOf(ErrorKind::kNotFolder, options->bundle + " is not a folder"), io);
  }
  auto root = realPath(options->bundle);
  if (!root) return reportError(root.error(), io);
  std::string top = baseName(cleanPath(options->bundle));
  if (top == "." || top == ".." || top == "/") top = baseName(*root);

  BundleWalk walk(*root, options->dereference);
  walk.entries.push_back({top + "/", *root, true, st->permissions, 0});
  walk.folder(*root, top + "/");
  if (!walk.problems.empty() || !walk.links.empty()) {
    return reportError({problemsText(options->bundle, walk), 0}, io);
  }
  // Byte order of the whole names puts every folder before what it holds.
  std::sort(walk.entries.begin(), walk.entries.end(),
            [](const PackEntry& a, const PackEntry& b) { return a.name < b.name; });

  // ARCHIVE is replaced only by a complete archive that unpacks right.
  if (auto done = packInto(options->archive, walk.entries); !done) {
    return reportError(done.error(), io);
  }

  std::uint64_t files = 0, bytes = 0;
  for (const auto& e : walk.entries) {
    if (!e.folder) {
      ++files;
      bytes += e.size;
    }
  }
  auto written = fileStatus(options->archive);
  io.out << "packed " << top << ": " << walk.entries.size() - files << " folders, " << files
         << " files, " << bytes << " bytes";
  if (!walk.leftOut.empty()) {
    io.out << " (" << walk.leftOut.size() << " macOS metadata entries left out)";
  }
  io.out << "\n";
  for (const auto& left : walk.leftOut) io.out << "left out " << left << "\n";
  io.out << options->archive << ": " << (written ? written->size : 0)
         << " bytes; unpacked by the launcher's rules it gives the same tree\n";
  return 0;
}

}  // namespace zv::tool
