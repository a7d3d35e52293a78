// Ed25519 signatures over an update archive's bytes. Public keys (32 bytes)
// and signatures (64 bytes) travel as base64 text; a private key is kept in a
// PEM file (PKCS #8), the form the common tools read and write.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace zv {

// Succeeds only when `signature` is a valid Ed25519 signature by
// `publicKey` over the whole content of the file at `archivePath`. The file
// is mapped, not read into memory.
Result<> verifyArchiveSignature(const std::string& archivePath, std::string_view signature,
                                std::string_view publicKey);

// Checks that `publicKey` is base64 of 32 bytes.
Result<> checkPublicKey(std::string_view publicKey);

struct SigningKey {
  std::string privateKeyPem;
  std::string publicKey;  // base64

  SigningKey() = default;
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;
  SigningKey(SigningKey&&) = default;
  ~SigningKey();  // wipes the private key
};

// A fresh key pair from the system's random source.
Result<SigningKey> makeSigningKey();

// The base64 public key of a PEM private key.
Result<std::string> publicKeyOf(std::string_view privateKeyPem);

// The base64 signature of the file at `archivePath` by the PEM private key.
Result<std::string> signArchive(const std::string& archivePath, std::string_view privateKeyPem);

}  // namespace zv
