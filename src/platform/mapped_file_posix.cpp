#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/file.h"
#include "platform/mapped_file.h"
#include "platform/system_error.h"

namespace zv {

Result<MappedFile> MappedFile::open(const std::string& path) {
  // Non-blocking, so that a named pipe given as the path is refused below
  // instead of waiting for a writer.
  auto file = File::open(path, {.access = FileAccess::kRead, .nonBlocking = true});
  if (!file) return std::unexpected(file.error());
  auto st = file->status();
  if (!st) return std::unexpected(st.error());
  if (st->kind != FileKind::kRegular) return fail("open " + path + ": not a regular file");
  if (st->size == 0) return MappedFile(nullptr, 0);
  if (static_cast<std::uintmax_t>(st->size) > SIZE_MAX) return failErrno("mmap", path, EFBIG);
  auto size = static_cast<std::size_t>(st->size);
  // The mapping keeps the file open once the descriptor is closed.
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file->descriptor(), 0);
  if (data == MAP_FAILED) return failErrno("mmap", path, errno);
  // Read once from front to back: read ahead, and let pages already read go
  // first when memory is short. Advice only, so its failure changes nothing.
  (void)::madvise(data, size, MADV_SEQUENTIAL);
  return MappedFile(static_cast<const unsigned char*>(data), size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
}

}  // namespace zv
