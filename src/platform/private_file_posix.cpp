#include <cerrno>

#include "platform/file.h"
#include "platform/file_copy.h"
#include "platform/file_system.h"
#include "platform/private_file.h"

namespace zv {

Result<> createPrivateFile(const std::string& path, std::string_view content) {
  auto file = File::open(path, {.access = FileAccess::kWrite,
                                .create = true,
                                .exclusive = true,
                                .noFollow = true,
                                .mode = 0600});
  if (!file) return std::unexpected(file.error());
  Result<> written = file->writeAll(content);
  // A lost key after its public half has been published cannot be made
  // again, so the content goes to the device before the call succeeds.
  if (written) written = flushToDevice(*file);
  if (auto closed = file->close(); !closed && written) written = closed;
  if (!written) (void)removeEntry(path);
  return written;
}

}  // namespace zv
