/*
 * Sums the unpacked sizes that the archive's central directory declares for its entries, after
 * checkArchiveDirectory has accepted the file, without reading any entry's data. A failed open
 * reports libzip's message for the open code with system code 0. A failed stat of an entry ends
 * the sum with the archive's current error.
 */
#include "archive/unpacked_size.h"

#include <zip.h>

#include <memory>

#include "archive/archive_directory.h"

namespace zv {

Result<std::uint64_t> unpackedSize(const std::string& archivePath) {
  if (auto r = checkArchiveDirectory(archivePath); !r) return std::unexpected(r.error());
  int code = 0;
  // zip_discard closes the archive without writing anything back, which is all a read-only handle
  // needs.
  std::unique_ptr<zip_t, decltype(&zip_discard)> archive(
      zip_open(archivePath.c_str(), ZIP_RDONLY, &code), zip_discard);
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    Error e{zip_error_strerror(&error), 0};
    zip_error_fini(&error);
    return std::unexpected(e);
  }
  std::uint64_t total = 0;
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0) {
      return std::unexpected(Error{zip_error_strerror(zip_get_error(archive.get())), 0});
    }
    // An entry whose size is not marked valid adds nothing to the total.
    if ((st.valid & ZIP_STAT_SIZE) != 0) total += st.size;
  }
  return total;
}

}  // namespace zv
