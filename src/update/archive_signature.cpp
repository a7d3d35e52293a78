/*
 * Signs and checks archive files with Ed25519 through OpenSSL, passing public keys and signatures
 * as base64 text. Public keys must decode to exactly 32 bytes and signatures to exactly 64;
 * decodeExact rejects any other length before OpenSSL sees the bytes. Private keys are PEM text,
 * read without a pass phrase and refused unless they are Ed25519. Archives are memory-mapped and
 * signed or verified in a single call. OpenSSL objects sit in unique_ptrs with their free
 * functions, so every early return releases them.
 */
#include "update/archive_signature.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "base/base64.h"
#include "platform/mapped_file.h"

namespace zv {
namespace {

constexpr size_t kPublicKeyBytes = 32;
constexpr size_t kSignatureBytes = 64;

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

// The error OpenSSL queued for the failed call, in its own words; the queue
// is emptied so that a later failure does not report this one.
std::unexpected<Error> failOpenSsl(const std::string& what) {
  // ERR_get_error takes the earliest queued code, and ERR_clear_error drops any codes queued after
  // it.
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  // When nothing was queued, only the name of the step is reported.
  if (code == 0) return fail(what + " failed");
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return fail(what + ": " + text);
}

Result<std::string> decodeExact(std::string_view text, size_t bytes, const std::string& what) {
  auto decoded = decodeBase64(text);
  if (!decoded) return std::unexpected(Error{what + ": " + decoded.error().message, 0});
  // For example, a public key that decodes to 31 bytes fails with "public key: 31 bytes, want 32".
  if (decoded->size() != bytes) {
    return fail(what + ": " + std::to_string(decoded->size()) + " bytes, want " +
                std::to_string(bytes));
  }
  return decoded;
}

Result<Pkey> readPrivateKey(std::string_view pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return failOpenSsl("reading the private key");
  // No pass phrase is asked for: an encrypted key fails instead of prompting.
  auto noPassphrase = [](char*, int, int, void*) { return 0; };
  Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr));
  if (!key) return failOpenSsl("reading the private key");
  if (!EVP_PKEY_is_a(key.get(), "ED25519")) return fail("the private key is not an Ed25519 key");
  return key;
}

std::string rawPublicKey(EVP_PKEY* key) {
  unsigned char raw[kPublicKeyBytes];
  size_t size = sizeof raw;
  // Any failure gives an empty string, which each caller turns into an error.
  if (EVP_PKEY_get_raw_public_key(key, raw, &size) != 1 || size != sizeof raw) return {};
  return encodeBase64({reinterpret_cast<const char*>(raw), size});
}

}  // namespace

// Only the base64 text and the decoded length are checked here; OpenSSL never sees the key.
Result<> checkPublicKey(std::string_view publicKey) {
  if (auto raw = decodeExact(publicKey, kPublicKeyBytes, "public key"); !raw) {
    return std::unexpected(raw.error());
  }
  return {};
}

Result<> verifyArchiveSignature(const std::string& archivePath, std::string_view signature,
                                std::string_view publicKey) {
  auto rawKey = decodeExact(publicKey, kPublicKeyBytes, "public key");
  if (!rawKey) return std::unexpected(rawKey.error());
  auto rawSignature = decodeExact(signature, kSignatureBytes, "archive signature");
  if (!rawSignature) return std::unexpected(rawSignature.error());

  Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                       reinterpret_cast<const unsigned char*>(rawKey->data()),
                                       rawKey->size()));
  if (!key) return failOpenSsl("public key");

  // Ed25519 takes the whole message in one call, so the file is mapped
  // rather than read: the process holds no copy of it, and the kernel may
  // drop pages already hashed whenever memory is short.
  auto archive = MappedFile::open(archivePath);
  if (!archive) return std::unexpected(archive.error());
  MdCtx ctx(EVP_MD_CTX_new());
  // Ed25519 in OpenSSL takes no digest, so the digest argument is null, and verification must be
  // done with the one-shot EVP_DigestVerify.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return failOpenSsl("archive signature");
  }
  auto bytes = archive->bytes();
  int verified =
      EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(rawSignature->data()),
                       rawSignature->size(), bytes.data(), bytes.size());
  // The queue is cleared whatever the outcome, so a rejected signature's queued errors do not show
  // up in a later failOpenSsl; any result other than 1, whether a mismatch or an error, counts as
  // not verified.
  ERR_clear_error();
  if (verified != 1) return fail("archive signature does not verify");
  return {};
}

// The PEM bytes are overwritten before the string's storage is released.
SigningKey::~SigningKey() {
  OPENSSL_cleanse(privateKeyPem.data(), privateKeyPem.size());
}

Result<SigningKey> makeSigningKey() {
  Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key) return failOpenSsl("making a key");
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio ||
      PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return failOpenSsl("writing the private key");
  }
  char* pem = nullptr;
  // The pointer refers to the BIO's own buffer, so the PEM is copied out and that buffer is wiped
  // before the BIO is freed.
  long size = BIO_get_mem_data(bio.get(), &pem);
  SigningKey out;
  out.privateKeyPem.assign(pem, static_cast<size_t>(size));
  OPENSSL_cleanse(pem, static_cast<size_t>(size));
  out.publicKey = rawPublicKey(key.get());
  if (out.publicKey.empty()) return failOpenSsl("reading the public key");
  return out;
}

Result<std::string> publicKeyOf(std::string_view privateKeyPem) {
  auto key = readPrivateKey(privateKeyPem);
  if (!key) return std::unexpected(key.error());
  std::string publicKey = rawPublicKey(key->get());
  if (publicKey.empty()) return failOpenSsl("reading the public key");
  return publicKey;
}

Result<std::string> signArchive(const std::string& archivePath, std::string_view privateKeyPem) {
  auto key = readPrivateKey(privateKeyPem);
  if (!key) return std::unexpected(key.error());
  auto archive = MappedFile::open(archivePath);
  if (!archive) return std::unexpected(archive.error());
  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key->get()) != 1) {
    return failOpenSsl("signing");
  }
  unsigned char signature[kSignatureBytes];
  size_t size = sizeof signature;
  auto bytes = archive->bytes();
  // size goes in as the buffer's capacity and comes back as the number of bytes written, which is
  // then encoded.
  if (EVP_DigestSign(ctx.get(), signature, &size, bytes.data(), bytes.size()) != 1) {
    return failOpenSsl("signing " + archivePath);
  }
  return encodeBase64({reinterpret_cast<const char*>(signature), size});
}

}  // namespace zv
