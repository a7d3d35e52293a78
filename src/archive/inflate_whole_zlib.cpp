// The whole-entry inflate and the CRC-32 on zlib, where libdeflate is not built.
#include <zlib.h>

#include <algorithm>

#include "archive/entry_inflate.h"
#include "archive/zlib_span.h"

namespace zv {

Inflated inflateWhole(std::span<const char> in, std::span<char> out) {
  StreamInflater inflater;
  auto s = inflater.step(in, out);
  if (s.bad) return {InflateOutcome::kBadData, 0};
  if (s.ended) return {InflateOutcome::kDone, s.produced};
  if (s.produced < out.size()) return {InflateOutcome::kBadData, 0};  // cut short
  // A full buffer: the stream may end right here, or hold more.
  char probe;
  auto more = inflater.step(in.subspan(s.consumed), std::span<char>(&probe, 1));
  if (more.bad) return {InflateOutcome::kBadData, 0};
  if (more.produced > 0) return {InflateOutcome::kTooLong, out.size()};
  if (more.ended) return {InflateOutcome::kDone, s.produced};
  return {InflateOutcome::kBadData, 0};
}

std::uint32_t crc32Of(std::span<const char> data, std::uint32_t crc) {
  while (!data.empty()) {
    const std::size_t n = std::min(data.size(), kZlibSlice);
    crc = static_cast<std::uint32_t>(crc32(crc, zlibBytes(data.data()), static_cast<uInt>(n)));
    data = data.subspan(n);
  }
  return crc;
}

}  // namespace zv
