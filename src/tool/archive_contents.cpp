/*
 * Reads a ZIP archive in place with libzip. OpenArchive opens it read-only once
 * checkArchiveDirectory succeeds, owns the handle and discards it on destruction. Its paths()
 * gives, for each entry index, the cleaned path below the target, or none for an entry the
 * extraction leaves out. topLevelNames reduces those paths to their distinct first elements.
 * readArchiveEntry looks a path up among them and reads that entry whole within a size limit.
 */
#include "tool/archive_contents.h"

#include <zip.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "archive/archive_directory.h"
#include "platform/paths.h"

namespace zv::tool {
namespace {

std::unexpected<Error> zipFailure(zip_error_t* error) {
  return std::unexpected(Error{zip_error_strerror(error), 0});
}

class OpenArchive {
 public:
  static Result<OpenArchive> open(const std::string& path) {
    if (auto r = checkArchiveDirectory(path); !r) return std::unexpected(r.error());
    int code = 0;
    zip_t* handle = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (handle == nullptr) {
      // A failed open yields only a libzip code; a zip_error_t is built from it for the message
      // and released with zip_error_fini before returning.
      zip_error_t error;
      zip_error_init_with_code(&error, code);
      Error e{zip_error_strerror(&error), 0};
      zip_error_fini(&error);
      return std::unexpected(e);
    }
    return OpenArchive(handle);
  }
  // The moved-from object is left null, so its destructor discards nothing.
  OpenArchive(OpenArchive&& o) noexcept : handle_(std::exchange(o.handle_, nullptr)) {}
  OpenArchive& operator=(OpenArchive&&) = delete;
  ~OpenArchive() {
    if (handle_ != nullptr) zip_discard(handle_);
  }
  zip_t* get() const { return handle_; }

  // Each entry's path below the target as the extraction works it out, or
  // none for an entry it leaves out.
  Result<std::vector<std::optional<std::string>>> paths() const {
    std::vector<std::optional<std::string>> out;
    zip_int64_t count = zip_get_num_entries(handle_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      // ZIP_FL_ENC_RAW gives the stored name bytes without encoding conversion.
      const char* raw = zip_get_name(handle_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
      if (raw == nullptr) return zipFailure(zip_get_error(handle_));
      std::string_view name = raw;
      if (name == ".DS_Store" || name.find("__MACOSX") != std::string_view::npos) {
        // An empty slot rather than no slot keeps each vector index equal to its entry index,
        // which readArchiveEntry hands to libzip.
        out.emplace_back();
        continue;
      }
      // Cleaned below a root, as the extraction does; what climbs out fails
      // the extraction, which is for it to report.
      std::string path = joinPath("/", name);
      // The leading "/" is stripped; a name that cleans to the root becomes empty, which
      // topLevelNames skips.
      out.emplace_back(path == "/" ? std::string() : path.substr(1));
    }
    return out;
  }

 private:
  explicit OpenArchive(zip_t* handle) : handle_(handle) {}
  zip_t* handle_;
};

}  // namespace

Result<std::vector<std::string>> topLevelNames(const std::string& archive) {
  auto open = OpenArchive::open(archive);
  if (!open) return std::unexpected(open.error());
  auto paths = open->paths();
  if (!paths) return std::unexpected(paths.error());
  std::vector<std::string> names;
  for (const auto& p : *paths) {
    if (!p || p->empty()) continue;
    // "Game.app/Contents/Info.plist" keeps "Game.app"; a path with no '/' is kept whole.
    names.push_back(p->substr(0, p->find('/')));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

Result<std::string> readArchiveEntry(const std::string& archive, const std::string& path,
                                     std::size_t limit) {
  auto open = OpenArchive::open(archive);
  if (!open) return std::unexpected(open.error());
  auto paths = open->paths();
  if (!paths) return std::unexpected(paths.error());
  const std::string wanted = cleanPath(path);
  std::optional<zip_uint64_t> index;
  for (size_t i = 0; i < paths->size(); ++i) {
    if ((*paths)[i] == wanted) index = i;  // a later entry of the same path wins
  }
  if (!index) return fail("no " + zv::quoted(wanted) + " in the archive");
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(open->get(), *index, 0, &st) != 0) {
    return zipFailure(zip_get_error(open->get()));
  }
  // An entry whose header gives no size is refused too, since the buffer below is sized from the
  // header.
  if ((st.valid & ZIP_STAT_SIZE) == 0 || st.size > limit) {
    return fail(zv::quoted(wanted) + " in the archive is larger than " + std::to_string(limit) +
                " bytes");
  }
  zip_file_t* file = zip_fopen_index(open->get(), *index, 0);
  if (file == nullptr) return zipFailure(zip_get_error(open->get()));
  std::string content(static_cast<size_t>(st.size), '\0');
  zip_int64_t n = zip_fread(file, content.data(), content.size());
  // The result is settled before zip_fclose, so the file is closed after a read error or a length
  // mismatch as well as on success.
  Result<std::string> result = std::move(content);
  if (n < 0) {
    result = zipFailure(zip_file_get_error(file));
  } else if (static_cast<zip_uint64_t>(n) != st.size) {
    result = fail("entry length does not match its header: " + wanted);
  }
  zip_fclose(file);
  return result;
}

}  // namespace zv::tool
