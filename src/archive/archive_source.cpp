/*
 * Gives libzip a source of its own over a platform File: openArchiveSource checks the path, opens
 * the file, reads its size and hands a heap-allocated Source to zip_source_function_create, and
 * serve then answers each libzip command against that state. Reads are positioned reads at the
 * tracked offset `at`, and a seek or tell only sets or reports that offset. Failures are kept in
 * the Source's zip_error_t until libzip asks for them with ZIP_SOURCE_ERROR. Once creation
 * succeeds the source owns the Source and deletes it on ZIP_SOURCE_FREE.
 */
#include "archive/archive_source.h"

#include <cstdint>
#include <memory>
#include <span>

#include "platform/file.h"
#include "platform/file_system.h"

namespace zv {
namespace {

// `at` is where the next read starts; `size` is fixed at open and bounds both stat and seek.
struct Source {
  File file;
  std::uint64_t size = 0;
  std::uint64_t at = 0;
  zip_error_t error;
};

// Records the error for a later ZIP_SOURCE_ERROR and returns -1, which libzip takes as a failed
// command.
zip_int64_t failed(Source& s, int code, int systemCode) {
  zip_error_set(&s.error, code, systemCode);
  return -1;
}

zip_int64_t serve(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto& s = *static_cast<Source*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      // Opening rewinds, so a reopened source reads from the start again.
      s.at = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // The count read is returned as a signed 64-bit value, so a larger request could not be
      // reported.
      if (length > static_cast<zip_uint64_t>(INT64_MAX)) return failed(s, ZIP_ER_INVAL, 0);
      auto n = s.file.readAt(std::span<char>(static_cast<char*>(data), length),
                             static_cast<std::int64_t>(s.at));
      if (!n) return failed(s, ZIP_ER_READ, n.error().code);
      // Advances by the bytes actually read, so after a short read the offset stays on the data
      // returned.
      s.at += *n;
      return static_cast<zip_int64_t>(*n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      // The macro checks that `length` holds a zip_stat_t, setting s.error and giving null when it
      // does not.
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &s.error);
      if (st == nullptr) return -1;
      zip_stat_init(st);
      st->size = s.size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s.error, data, length);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&s.error);
      // Frees the Source made in openArchiveSource; nothing may touch `s` after this.
      delete &s;
      return 0;
    case ZIP_SOURCE_SEEK: {
      // Works out the new offset from the whence and offset in `data`, relative to `at` or `size`;
      // a negative result is a bad request, with s.error already set.
      zip_int64_t to = zip_source_seek_compute_offset(s.at, s.size, data, length, &s.error);
      if (to < 0) return -1;
      s.at = static_cast<std::uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(s.at);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
          ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
    default:
      return failed(s, ZIP_ER_OPNOTSUPP, 0);
  }
}

// Words the failure as libzip would: the message from zip_error_strerror, with the system code
// kept only when libzip counts this code as a system error.
std::unexpected<Error> refusal(int code, int systemCode) {
  zip_error_t error;
  zip_error_init(&error);
  zip_error_set(&error, code, systemCode);
  const bool system = zip_error_system_type(&error) == ZIP_ET_SYS;
  Error e{zip_error_strerror(&error), system ? systemCode : 0};
  zip_error_fini(&error);
  return std::unexpected(e);
}

}  // namespace

Result<zip_source_t*> openArchiveSource(const std::string& path) {
  // The library's file source looks at the path before opening it, and
  // words the two failures apart.
  auto status = fileStatus(path);
  if (!status) {
    // A missing file becomes ZIP_ER_NOENT; any other status failure becomes ZIP_ER_READ.
    return refusal(status.error().isNotFound() ? ZIP_ER_NOENT : ZIP_ER_READ, status.error().code);
  }
  auto file = File::open(path, {.access = FileAccess::kRead});
  if (!file) return refusal(ZIP_ER_OPEN, file.error().code);
  auto size = file->size();
  if (!size) return refusal(ZIP_ER_READ, size.error().code);
  auto state =
      std::make_unique<Source>(Source{std::move(*file), static_cast<std::uint64_t>(*size), 0, {}});
  zip_error_init(&state->error);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(serve, state.get(), &error);
  if (source == nullptr) {
    Error e{zip_error_strerror(&error), 0};
    zip_error_fini(&error);
    // Creation failed, so the unique_ptr still owns the state and frees it; only its error needs
    // finishing.
    zip_error_fini(&state->error);
    return std::unexpected(e);
  }
  zip_error_fini(&error);
  state.release();  // the source frees it
  return source;
}

}  // namespace zv
