// Archive extraction: an archive made from the input (either the input's own
// bytes, or entries spelled from it) is unpacked into a fresh folder. Whatever
// the archive holds, nothing may appear outside that folder, nothing in it may
// be a link, and every file and folder in it must come from an entry.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "archive/extract.h"
#include "platform/file_system.h"

namespace {

void check(bool condition, const char* what, const std::string& detail = "") {
  if (condition) return;
  std::fprintf(stderr, "extract_fuzz: %s: %s\n", what, detail.c_str());
  std::abort();
}

// Lexical normalisation of an absolute path, written apart from the code
// under test so that the two do not share a mistake.
std::string normalised(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(i, slash - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = slash + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

bool below(const std::string& path, const std::string& root) {
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

struct Sandbox {
  std::string root;     // the archive and the run folder
  std::string run;      // removed after each input
  std::string target;   // run/outer/target: what the extraction is given
  std::string archive;  // root/archive.zip

  Sandbox() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/zv-extract-fuzz-XXXXXX";
    check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp", pattern);
    root = pattern;
    run = root + "/run";
    target = run + "/outer/target";
    archive = root + "/archive.zip";
    // Bounds what one entry can put on disk; a larger write fails instead.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{8u << 20, 8u << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
};

void removeTree(const std::string& top);

Sandbox& sandbox() {
  static Sandbox s;
  // The folder goes when the run ends normally; a crash leaves it to look at.
  static const bool cleanup = std::atexit([] {
                                removeTree(sandbox().run);
                                ::unlink(sandbox().archive.c_str());
                                ::rmdir(sandbox().root.c_str());
                              }) == 0;
  (void)cleanup;
  return s;
}

// Every path below `top`, folders made searchable first so that a folder
// unpacked without permissions can still be looked into and removed.
struct Found {
  std::string path;
  mode_t mode;
};

std::vector<Found> walk(const std::string& top) {
  std::vector<Found> found;
  std::vector<std::string> pending{top};
  while (!pending.empty()) {
    std::string dir = pending.back();
    pending.pop_back();
    ::chmod(dir.c_str(), 0700);
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) continue;
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string path = dir + "/" + name;
      struct stat st;
      if (::lstat(path.c_str(), &st) != 0) continue;
      found.push_back({path, st.st_mode});
      if (S_ISDIR(st.st_mode)) pending.push_back(path);
    }
    ::closedir(d);
  }
  return found;
}

void removeTree(const std::string& top) {
  auto found = walk(top);
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    if (S_ISDIR(it->mode)) {
      ::rmdir(it->path.c_str());
    } else {
      ::unlink(it->path.c_str());
    }
  }
  ::rmdir(top.c_str());
}

// Pieces of entry names that reach the interesting rules: climbing, empty
// and dot elements, skipped names, the version record, bundles.
const char* const kNamePieces[] = {
    "a",  "b/",       "/",         "..",        "../",         "./",        ".",
    "//", "__MACOSX", "__MACOSX/", ".DS_Store", "version.txt", "Game.app/", "x.zip",
    "\\", "..\\",     "%2e%2e/",   "\xc0\xae",  "a/../",       "",
};

std::string entryName(FuzzedDataProvider& in) {
  std::string name;
  int pieces = in.ConsumeIntegralInRange(0, 12);
  for (int i = 0; i < pieces; ++i) {
    if (in.ConsumeBool()) {
      name += kNamePieces[in.ConsumeIntegralInRange<size_t>(0, std::size(kNamePieces) - 1)];
    } else {
      name += in.ConsumeRandomLengthString(16);
    }
  }
  // A name deeper than any path the system takes.
  if (in.ConsumeProbability<float>() < 0.02f) {
    int depth = in.ConsumeIntegralInRange(0, 30000);
    std::string deep;
    for (int i = 0; i < depth; ++i) deep += "d/";
    name = deep + name;
  }
  return name;
}

bool writeArchive(FuzzedDataProvider& in, const std::string& path) {
  if (in.ConsumeBool()) {
    // The input's own bytes, as a publisher's broken or hostile archive.
    std::string bytes = in.ConsumeRemainingBytesAsString();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    return std::fclose(f) == 0;
  }
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (zip == nullptr) return false;
  std::vector<std::string> contents;  // kept alive until zip_close
  contents.reserve(16);
  int count = in.ConsumeIntegralInRange(0, 16);
  for (int i = 0; i < count && in.remaining_bytes() > 0; ++i) {
    std::string name = entryName(in);
    const std::uint8_t creators[] = {0, 3, 11, 14, 19, in.ConsumeIntegral<std::uint8_t>()};
    std::uint8_t creator = creators[in.ConsumeIntegralInRange<size_t>(0, std::size(creators) - 1)];
    std::uint32_t attributes = in.ConsumeIntegral<std::uint32_t>();
    bool deflate = in.ConsumeBool();
    contents.push_back(in.ConsumeRandomLengthString(4096));
    zip_source_t* source =
        zip_source_buffer(zip, contents.back().data(), contents.back().size(), 0);
    if (source == nullptr) continue;
    zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_RAW);
    if (index < 0) {
      zip_source_free(source);
      continue;
    }
    auto at = static_cast<zip_uint64_t>(index);
    zip_set_file_compression(zip, at, deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    zip_file_set_external_attributes(zip, at, 0, creator, attributes);
  }
  if (zip_close(zip) != 0) {
    zip_discard(zip);
    return false;
  }
  return true;
}

// The paths the archive's entries name below `target`, read back from the
// archive itself so that raw input is judged the same way.
std::vector<std::string> entryPaths(const std::string& archive, const std::string& target) {
  std::vector<std::string> paths;
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  if (zip == nullptr) return paths;
  zip_int64_t n = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (name != nullptr) paths.push_back(normalised(target + "/" + name));
  }
  zip_discard(zip);
  return paths;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  Sandbox& box = sandbox();
  FuzzedDataProvider in(data, size);
  if (!writeArchive(in, box.archive)) return 0;
  check(::mkdir(box.run.c_str(), 0700) == 0, "mkdir", box.run);
  check(::mkdir((box.run + "/outer").c_str(), 0700) == 0, "mkdir", box.run + "/outer");

  auto result = zv::extractArchive(box.archive, box.target);
  if (!result) check(!result.error().message.empty(), "empty error text");

  std::vector<std::string> entries = entryPaths(box.archive, box.target);
  for (const Found& f : walk(box.run)) {
    if (f.path == box.run + "/outer") continue;
    check(below(f.path, box.target), "written outside the target folder", f.path);
    check(!S_ISLNK(f.mode), "a link was made", f.path);
    bool fromEntry = false;
    for (const auto& e : entries) {
      // A folder may be an entry's ancestor; a file must be an entry itself.
      if (f.path == e || (S_ISDIR(f.mode) && below(e, f.path))) {
        fromEntry = true;
        break;
      }
    }
    check(fromEntry || f.path == box.target, "not from any entry", f.path);
  }
  removeTree(box.run);
  return 0;
}
