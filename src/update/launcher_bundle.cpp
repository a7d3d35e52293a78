/*
 * Checks that a launcher bundle has something to run, and hashes its Info.plist and the files
 * directly in Contents/MacOS with OpenSSL SHA-256 to tell one launcher from another.
 * checkLauncherBundle looks only for a regular file with an execute bit. launcherBundleDigest
 * feeds every part into one digest context through addPart, which writes a NUL-ended name, then a
 * NUL-ended length or "-", then the bytes.
 */
#include "update/launcher_bundle.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string_view>

#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace zv {
namespace {

// Lets unique_ptr free the context on every return, including the early error returns.
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Callers end names and lengths with NUL and put the length before the content, so part boundaries
// cannot shift.
void add(EVP_MD_CTX* digest, std::string_view bytes) {
  (void)EVP_DigestUpdate(digest, bytes.data(), bytes.size());
}

// Adds the part `name`, then its length and content, or "-" for a file that
// is not there or is no regular file. Opened without following a link or
// waiting on a pipe, and looked at before a byte is read.
Result<> addPart(EVP_MD_CTX* digest, const std::string& path, const std::string& name) {
  add(digest, name + '\0');
  auto file =
      File::open(path, {.access = FileAccess::kRead, .noFollow = true, .nonBlocking = true});
  // A failed open is carried into st, so the one test below covers both open and status errors.
  auto st = file ? file->status() : Result<FileStatus>(std::unexpected(file.error()));
  // A missing path, a link (which noFollow reports as a loop) or anything not regular hashes as
  // "-", unlike an empty file's "0".
  const bool absent = st ? st->kind != FileKind::kRegular
                         : st.error().isNotFound() || st.error().kind == ErrorKind::kLoop;
  if (absent) {
    add(digest, std::string("-") + '\0');
    return {};
  }
  if (!st) return std::unexpected(st.error());
  // The length comes from the status taken before reading: "launcher 1.0.8" adds "14" and a NUL.
  add(digest, std::to_string(st->size) + '\0');
  std::array<char, 65536> buffer;
  for (;;) {
    auto n = file->read(buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return {};
    add(digest, std::string_view(buffer.data(), *n));
  }
}

}  // namespace

Result<> checkLauncherBundle(const std::string& bundle) {
  auto found = listMatching(bundle);
  if (!found) return std::unexpected(found.error());
  if (found->empty()) return fail("launcher not found");
  // The executable's name is the bundle's own choice; any one will do.
  const std::string executables = joinPath(bundle, "Contents/MacOS");
  // A MacOS folder that cannot be listed ends, like one with no executable file, in "launcher has
  // no executable".
  if (auto entries = listFolder(executables)) {
    for (const auto& e : *entries) {
      auto st = fileStatus(joinPath(executables, e.name));
      if (st && st->kind == FileKind::kRegular && (st->permissions & kAnyExecute) != 0) return {};
    }
  }
  return fail("launcher has no executable");
}

Result<std::string> launcherBundleDigest(const std::string& bundle) {
  MdCtx digest(EVP_MD_CTX_new());
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
    return fail("SHA-256 is not available");
  }
  const std::string contents = joinPath(bundle, "Contents");
  if (auto r = addPart(digest.get(), joinPath(contents, "Info.plist"), "Info.plist"); !r) {
    return std::unexpected(r.error());
  }
  const std::string executables = joinPath(contents, "MacOS");
  auto entries = listFolder(executables);
  // A bundle without Contents/MacOS is an error, while a missing Info.plist only hashes as "-".
  if (!entries) return std::unexpected(entries.error());
  for (const auto& e : *entries) {
    // Entries the listing does not report as regular files are left out of the digest.
    if (e.kind != FileKind::kRegular) continue;
    auto r = addPart(digest.get(), joinPath(executables, e.name), "MacOS/" + e.name);
    if (!r) return std::unexpected(r.error());
  }
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(digest.get(), bytes, &size) != 1) return fail("SHA-256 failed");
  std::string hex;
  // Two lowercase hex digits per byte: SHA-256's 32 bytes give 64 characters.
  for (unsigned int i = 0; i < size; ++i) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    hex += two;
  }
  return hex;
}

}  // namespace zv
