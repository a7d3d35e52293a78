// pack: a bundle folder into a ZIP archive that the launcher's extraction
// turns back into the same tree. The archive is then unpacked by that very
// extraction and compared with the bundle before it replaces ARCHIVE.
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/extract.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/interrupt_cleanup.h"
#include "platform/paths.h"
#include "platform/replace_file.h"
#include "platform/system_error.h"
#include "platform/temp_folder.h"
#include "tool/commands.h"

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
    "unpacked as the launcher does and compared with BUNDLE before it replaces ARCHIVE.\n";

// Every entry gets one fixed time, 1980-01-01 00:00, the earliest an MS-DOS
// date holds, so that the bytes depend on the tree alone.
constexpr zip_uint16_t kDosTime = 0;
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;

// zlib's default level, as other zip tools use it; the ZIP library's own
// default, the highest, takes far longer for a few bytes less.
constexpr int kDeflateLevel = 6;
// How much of a file tells whether deflating it is worth the time.
constexpr std::size_t kSampleBytes = 64 * 1024;

// Unix file types in the high half of the external attributes.
constexpr std::uint32_t kUnixFolder = 0040000;
constexpr std::uint32_t kUnixFile = 0100000;
// The MS-DOS folder attribute, for readers that look only at the low half.
constexpr std::uint32_t kDosFolder = 0x10;

struct PackEntry {
  std::string name;    // in the archive; a folder's ends in "/"
  std::string source;  // where its content is read
  bool folder = false;
  Permissions permissions = 0;
  std::uint64_t size = 0;
};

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

std::unexpected<Error> zipFailure(zip_t* archive) {
  return std::unexpected(Error{zip_error_strerror(zip_get_error(archive)), 0});
}

std::unexpected<Error> zipFailure(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  Error e{zip_error_strerror(&error), 0};
  zip_error_fini(&error);
  return std::unexpected(e);
}

bool isUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// Whether deflate makes the start of a file smaller. One whose first piece
// does not shrink holds compressed data already (images, sounds, archives)
// and is stored without spending the time on deflating all of it; for a file
// no larger than the piece this is the whole answer.
Result<bool> startShrinks(const std::string& path) {
  auto file = File::open(path, {});
  if (!file) return std::unexpected(file.error());
  std::vector<char> piece(kSampleBytes);
  std::size_t have = 0;
  while (have < piece.size()) {
    auto n = file->read(std::span<char>(piece).subspan(have));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    have += *n;
  }
  if (have == 0) return false;
  z_stream z{};
  // Raw deflate at the level the archive uses, as the ZIP library runs it.
  if (deflateInit2(&z, kDeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return fail("deflate: cannot start");
  }
  std::vector<unsigned char> out(deflateBound(&z, static_cast<uLong>(have)));
  z.next_in = reinterpret_cast<Bytef*>(piece.data());
  z.avail_in = static_cast<uInt>(have);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int status = deflate(&z, Z_FINISH);
  uLong size = z.total_out;
  deflateEnd(&z);
  if (status != Z_STREAM_END) return fail("deflate: cannot finish");
  return size < have;
}

Result<zip_uint64_t> addEntry(zip_t* archive, const PackEntry& e) {
  // Names are stored as they are; the UTF-8 flag tells other tools how to show them.
  zip_flags_t encoding = isUtf8(e.name) ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_RAW;
  zip_int64_t index;
  if (e.folder) {
    index = zip_dir_add(archive, e.name.c_str(), encoding);
  } else {
    zip_source_t* source = zip_source_file(archive, e.source.c_str(), 0, -1);
    if (source == nullptr) return zipFailure(archive);
    index = zip_file_add(archive, e.name.c_str(), source, encoding);
    if (index < 0) zip_source_free(source);
  }
  if (index < 0) return zipFailure(archive);
  auto i = static_cast<zip_uint64_t>(index);
  std::uint32_t unixMode = (e.folder ? kUnixFolder : kUnixFile) | e.permissions;
  if (zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX,
                                       (unixMode << 16) | (e.folder ? kDosFolder : 0)) != 0 ||
      zip_file_set_dostime(archive, i, kDosTime, kDosDate, 0) != 0) {
    return zipFailure(archive);
  }
  if (!e.folder) {
    auto deflate = startShrinks(e.source);
    if (!deflate) return std::unexpected(deflate.error());
    if (zip_set_file_compression(archive, i, *deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                 kDeflateLevel) != 0) {
      return zipFailure(archive);
    }
  }
  return i;
}

// Stores the entries that deflate did not make smaller after all (their start
// shrank, the whole did not). The ZIP library deflates whatever it is asked
// to, so this is a second pass over the written archive, which copies the
// other entries as they are; usually there is nothing to do.
Result<> storeWhereDeflateDidNotHelp(const std::string& path) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), 0, &code);
  if (archive == nullptr) return zipFailure(code);
  bool changed = false;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, index, 0, &st) != 0) {
      auto failure = zipFailure(archive);
      zip_discard(archive);
      return failure;
    }
    if (st.comp_method == ZIP_CM_DEFLATE && st.comp_size >= st.size) {
      if (zip_set_file_compression(archive, index, ZIP_CM_STORE, 0) != 0) {
        auto failure = zipFailure(archive);
        zip_discard(archive);
        return failure;
      }
      changed = true;
    }
  }
  if (!changed) {
    zip_discard(archive);
    return {};
  }
  if (zip_close(archive) != 0) {
    auto failure = zipFailure(archive);
    zip_discard(archive);
    return failure;
  }
  return {};
}

Result<> writeArchive(const std::string& path, const std::vector<PackEntry>& entries) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) return zipFailure(code);
  for (const auto& e : entries) {
    if (auto r = addEntry(archive, e); !r) {
      zip_discard(archive);
      return std::unexpected(r.error());
    }
  }
  // The entries are read and written here, in the order they were added.
  if (zip_close(archive) != 0) {
    auto failure = zipFailure(archive);
    zip_discard(archive);
    return failure;
  }
  // Deflated where that makes the entry smaller, stored otherwise.
  return storeWhereDeflateDidNotHelp(path);
}

// `ba` and `bb` are buffers of one size, kept by the caller: a fresh
// megabyte for each of thousands of files took most of the comparison's time.
Result<bool> sameContent(const std::string& a, const std::string& b, std::vector<char>& ba,
                         std::vector<char>& bb) {
  auto fa = File::open(a, {}), fb = File::open(b, {});
  if (!fa) return std::unexpected(fa.error());
  if (!fb) return std::unexpected(fb.error());
  for (;;) {
    auto na = fa->read(ba), nb = fb->read(bb);
    if (!na) return std::unexpected(na.error());
    if (!nb) return std::unexpected(nb.error());
    // Regular files read in full pieces but at the end.
    if (*na != *nb ||
        !std::equal(ba.begin(), ba.begin() + static_cast<std::ptrdiff_t>(*na), bb.begin())) {
      return false;
    }
    if (*na == 0) return true;
  }
}

// Compares what the extraction made below `root` with the entries packed.
class TreeComparison {
 public:
  TreeComparison(const std::vector<PackEntry>& entries) {
    for (const auto& e : entries) wanted_.emplace(e.name, &e);
  }

  Result<> compare(const std::string& root) {
    walk(root, "");
    for (const auto& [name, e] : wanted_) {
      if (!seen_.contains(name)) differ("missing", name);
    }
    if (differences_.empty()) return {};
    std::string text = "the archive does not unpack into the bundle:";
    for (const auto& d : differences_) text += "\n  " + d;
    return fail(text);
  }

 private:
  void walk(const std::string& folder, const std::string& prefix) {
    auto list = listFolder(folder);
    if (!list)
      return differ("cannot read the unpacked folder", prefix + " (" + list.error().message + ")");
    for (const auto& e : *list) {
      std::string path = joinPath(folder, e.name);
      bool isFolder = e.kind == FileKind::kFolder;
      std::string name = prefix + e.name + (isFolder ? "/" : "");
      auto it = wanted_.find(name);
      if (it == wanted_.end()) {
        differ("not in the bundle", name);
        continue;
      }
      seen_.emplace(name, true);
      const PackEntry& want = *it->second;
      if (isFolder != want.folder || (!isFolder && e.kind != FileKind::kRegular)) {
        differ("unpacked as another kind of file", name);
        continue;
      }
      auto st = entryStatus(path);
      if (!st) {
        differ("cannot read", name + " (" + st.error().message + ")");
        continue;
      }
      // The extraction makes folders with their permission bits only.
      Permissions mask = isFolder ? kAccessPermissions : kAllPermissions;
      if ((st->permissions & mask) != (want.permissions & mask)) {
        differ("unpacked with mode " + octal(st->permissions & mask) + ", not " +
                   octal(want.permissions & mask),
               name);
      }
      if (isFolder) {
        walk(path, name);
      } else if (st->size != want.size) {
        differ("unpacked with " + std::to_string(st->size) + " bytes, not " +
                   std::to_string(want.size),
               name);
      } else if (auto same = sameContent(path, want.source, bufferA_, bufferB_); !same || !*same) {
        differ(same ? "unpacked with other bytes" : same.error().message, name);
      }
    }
  }

  static std::string octal(Permissions permissions) {
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(permissions));
    return text;
  }

  void differ(const std::string& what, const std::string& name) {
    if (differences_.size() < 20) differences_.push_back(what + ": " + name);
  }

  std::vector<char> bufferA_ = std::vector<char>(1 << 20), bufferB_ = std::vector<char>(1 << 20);
  std::map<std::string, const PackEntry*> wanted_;
  std::map<std::string, bool> seen_;
  std::vector<std::string> differences_;
};

// Unpacks with the launcher's extraction into `scratch`, an empty folder, and
// compares.
Result<> checkUnpacked(const std::string& archive, const std::string& scratch,
                       const std::vector<PackEntry>& entries) {
  // Without a creation mask every recorded bit comes out, to be compared.
  ScopedCreationMask noMask(0);
  if (auto r = extractArchive(archive, scratch); !r) return r;
  return TreeComparison(entries).compare(scratch);
}

// Writes the archive, unpacks it and compares, and renames it over `archive`.
// Everything unfinished lies in two private folders, one beside `archive`
// (the ZIP library's own scratch file goes beside the file it writes) and one
// for the unpacked copy; both go on every way out, a signal included.
Result<> packInto(const std::string& archive, const std::vector<PackEntry>& entries) {
  InterruptCleanup cleanup;
  const std::string name = baseName(cleanPath(archive));
  const std::string folder = cleanPath(archive + "/..");
  auto beside = makeTempFolderIn(folder, "." + name + ".");
  if (!beside) return std::unexpected(beside.error());
  cleanup.add(*beside);
  auto scratch = makeTempFolder("zentivarollo-pack-");
  if (!scratch) {
    (void)removeAll(*beside);
    return std::unexpected(scratch.error());
  }
  cleanup.add(*scratch);

  Result<> done = [&]() -> Result<> {
    // Made as a plain create would make it, which the ZIP library keeps.
    auto temp = createFileBeside(joinPath(*beside, name), 0666);
    if (!temp) return std::unexpected(temp.error());
    if (auto r = writeArchive(*temp, entries); !r) return r;
    if (auto r = checkUnpacked(*temp, *scratch, entries); !r) return r;
    return renameOver(*temp, archive);
  }();
  (void)removeAll(*scratch);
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
