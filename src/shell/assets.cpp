#include "shell/assets.h"

#include <zlib.h>

#include <map>
#include <mutex>

namespace zv::shell {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::string_view, std::less<>> files;
};

// Built on first use, so that registrations from other static initialisers
// never see it unmade.
Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void registerAsset(std::string_view name, const unsigned char* gzipped, std::size_t size) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.files[std::string(name)] = std::string_view(reinterpret_cast<const char*>(gzipped), size);
}

Result<std::string> loadAsset(std::string_view name) {
  std::string_view gzipped;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.files.find(name);
    if (it == r.files.end()) return fail("no embedded file " + std::string(name));
    gzipped = it->second;
  }
  return gunzip(gzipped);
}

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
  if (rc != Z_STREAM_END) return fail("gzip data: " + (message.empty() ? "truncated" : message));
  return out;
}

}  // namespace zv::shell
