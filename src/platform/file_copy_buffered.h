// The portable part of copyStream: through a buffer in this process, shared
// by the per-system copies.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "platform/file.h"

namespace zv {

inline Result<> copyByBuffer(File& in, File& out) {
  constexpr std::size_t kBufferSize = 1 << 20;
  std::unique_ptr<char[]> buf(new char[kBufferSize]);
  for (;;) {
    auto n = in.read(std::span<char>(buf.get(), kBufferSize));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return {};
    if (auto r = out.writeAll(std::string_view(buf.get(), *n)); !r) return r;
  }
}

}  // namespace zv
