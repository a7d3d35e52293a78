// The whole-entry inflate and the CRC-32 on libdeflate, where the build finds it.
#include <libdeflate.h>

#include "archive/entry_inflate.h"

namespace zv {
namespace {

// One per thread, made on first use: making one costs a large allocation.
libdeflate_decompressor* decompressor() {
  struct Owner {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Owner() { libdeflate_free_decompressor(d); }
  };
  thread_local Owner owner;
  return owner.d;
}

}  // namespace

Inflated inflateWhole(std::span<const char> in, std::span<char> out) {
  libdeflate_decompressor* d = decompressor();
  if (d == nullptr) return {InflateOutcome::kBadData, 0};
  std::size_t size = 0;
  switch (libdeflate_deflate_decompress(d, in.data(), in.size(), out.data(), out.size(), &size)) {
    case LIBDEFLATE_SUCCESS:
      return {InflateOutcome::kDone, size};
    case LIBDEFLATE_INSUFFICIENT_SPACE:
      return {InflateOutcome::kTooLong, out.size()};
    default:
      return {InflateOutcome::kBadData, 0};
  }
}

std::uint32_t crc32Of(std::span<const char> data, std::uint32_t crc) {
  return libdeflate_crc32(crc, data.data(), data.size());
}

}  // namespace zv
