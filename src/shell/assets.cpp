/*
 * Inflates gzip data into a string, passing the whole input to zlib at once and draining the
 * output through one 64 KiB buffer that is appended to the result after each inflate round.
 */
#include "shell/assets.h"

#include <zlib.h>

namespace zv::shell {

Result<std::string> gunzip(std::string_view gzipped) {
  z_stream zs{};
  // 16 + the largest window: a gzip wrapper, not zlib's own.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return fail("inflateInit2 failed");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzipped.data()));
  zs.avail_in = static_cast<uInt>(gzipped.size());
  std::string out;
  char buffer[64 * 1024];
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buffer);
    zs.avail_out = sizeof buffer;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - zs.avail_out);
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;
  }
  std::string message = zs.msg ? zs.msg : "";
  inflateEnd(&zs);
  // Only a fully read gzip trailer counts as success. Otherwise zlib's message becomes the error,
  // or "truncated" when zlib gave none.
  if (rc != Z_STREAM_END) return fail("gzip data: " + (message.empty() ? "truncated" : message));
  return out;
}

}  // namespace zv::shell
