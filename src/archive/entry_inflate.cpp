/*
 * Builds StreamInflater on zlib: the constructor sets up one raw-deflate z_stream, and each step
 * feeds the caller's spans to inflate in slices no longer than kZlibSlice. It adds up the bytes
 * consumed and produced until the stream ends, fails, or the input or output runs out.
 */
#include "archive/entry_inflate.h"

#include <zlib.h>

#include <algorithm>

#include "archive/zlib_span.h"

namespace zv {

struct StreamInflater::State {
  z_stream z{};
  // False when inflateInit2 failed; step then reports bad data and the destructor skips
  // inflateEnd.
  bool ready = false;
};

StreamInflater::StreamInflater() : state_(std::make_unique<State>()) {
  // Raw deflate: the archive's data carries neither header nor checksum.
  state_->ready = inflateInit2(&state_->z, -MAX_WBITS) == Z_OK;
}

StreamInflater::~StreamInflater() {
  if (state_->ready) inflateEnd(&state_->z);
}

StreamInflater::Step StreamInflater::step(std::span<const char> in, std::span<char> out) {
  Step s;
  if (!state_->ready) {
    s.bad = true;
    return s;
  }
  z_stream& z = state_->z;
  for (;;) {
    // Slicing keeps each length within zlib's uInt fields; a span longer than kZlibSlice is fed
    // over several passes of the loop.
    const std::size_t inSlice = std::min(in.size() - s.consumed, kZlibSlice);
    const std::size_t outSlice = std::min(out.size() - s.produced, kZlibSlice);
    z.next_in = zlibBytes(in.data() + s.consumed);
    z.avail_in = static_cast<uInt>(inSlice);
    z.next_out = zlibBytes(out.data() + s.produced);
    z.avail_out = static_cast<uInt>(outSlice);
    const int rc = inflate(&z, Z_NO_FLUSH);
    s.consumed += inSlice - z.avail_in;
    s.produced += outSlice - z.avail_out;
    if (rc == Z_STREAM_END) {
      s.ended = true;
      return s;
    }
    // Z_BUF_ERROR only means no progress was possible this call, not bad data.
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      s.bad = true;
      return s;
    }
    // No progress possible: the input is used up or the output is full.
    if (rc == Z_BUF_ERROR || s.consumed == in.size() || s.produced == out.size()) return s;
  }
}

}  // namespace zv
