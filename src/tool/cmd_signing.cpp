// keygen, sign and verify: the publisher's side of signed update archives.
#include <ostream>
#include <utility>

#include "platform/file_system.h"
#include "platform/private_file.h"
#include "tool/commands.h"
#include "update/archive_signature.h"

namespace zv::tool {
namespace {

constexpr char kKeygenUsage[] =
    "usage: zentivarollo-tool keygen FILE\n"
    "Makes an Ed25519 key pair, writes the private key to FILE (a new file, mode 0600,\n"
    "never one that exists) and prints the public key in base64 for the build setting\n"
    "ZENTIVAROLLO_UPDATE_PUBLIC_KEY.\n";

constexpr char kSignUsage[] =
    "usage: zentivarollo-tool sign ARCHIVE KEYFILE\n"
    "Prints the base64 signature of ARCHIVE by the private key in KEYFILE, for the\n"
    "status document's \"CurrentSignature\" or \"LoaderSignature\".\n";

constexpr char kVerifyUsage[] =
    "usage: zentivarollo-tool verify ARCHIVE SIGNATURE PUBLICKEY\n"
    "Checks the base64 SIGNATURE of ARCHIVE against the base64 PUBLICKEY as the launcher\n"
    "does; exit status 0 only when it verifies.\n";

// A PEM key file is a few hundred bytes; anything far larger is not one.
constexpr size_t kMaxKeyFileBytes = 16 * 1024;

}  // namespace

int runKeygen(const Args& args, Streams io) {
  if (auto done = checkUsage(args, io, kKeygenUsage, 1, 1)) return *done;
  auto key = makeSigningKey();
  if (!key) return reportError(key.error(), io);
  if (auto r = createPrivateFile(args[0], key->privateKeyPem); !r) {
    return reportError(r.error(), io);
  }
  io.out << key->publicKey << "\n";
  return 0;
}

int runSign(const Args& args, Streams io) {
  if (auto done = checkUsage(args, io, kSignUsage, 2, 2)) return *done;
  auto pem = readRegularFile(args[1], kMaxKeyFileBytes);
  if (!pem) return reportError(pem.error(), io);
  SigningKey key;
  key.privateKeyPem = std::move(*pem);
  auto signature = signArchive(args[0], key.privateKeyPem);
  if (!signature) return reportError(signature.error(), io);
  io.out << *signature << "\n";
  return 0;
}

int runVerify(const Args& args, Streams io) {
  if (auto done = checkUsage(args, io, kVerifyUsage, 3, 3)) return *done;
  if (auto r = verifyArchiveSignature(args[0], args[1], args[2]); !r) {
    return reportError(r.error(), io);
  }
  io.out << "signature verifies\n";
  return 0;
}

}  // namespace zv::tool
