#include "update/archive_signature.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/base64.h"
#include "support/result_matchers.h"
#include "support/temp_folder.h"

namespace zv {
namespace {

using ::testing::Not;
using ::testing::StartsWith;
using testing::TempFolder;
using testing::writeFile;
using zv::testing::HasErrorMessage;
using zv::testing::IsOk;

std::string fromHex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

std::string b64Hex(std::string_view hex) {
  return encodeBase64(fromHex(hex));
}

// Test vectors 1 and 2 of RFC 8032, section 7.1: the seed as PKCS #8 PEM.
struct KnownAnswer {
  const char* pem;
  std::string message;
  std::string publicKey;
  std::string signature;
};

const KnownAnswer kVectors[] = {
    {"-----BEGIN PRIVATE KEY-----\n"
     "MC4CAQAwBQYDK2VwBCIEIJ1hsZ3v/VpguoRK9JLsLMREScVpezJpGXA7rAMcrn9g\n"
     "-----END PRIVATE KEY-----\n",
     "", b64Hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"),
     b64Hex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
            "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b")},
    {"-----BEGIN PRIVATE KEY-----\n"
     "MC4CAQAwBQYDK2VwBCIEIEzNCJso/5banbbDRuwRTg9bijGfNaumJNqM9u1PuKb7\n"
     "-----END PRIVATE KEY-----\n",
     "\x72", b64Hex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c"),
     b64Hex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
            "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00")},
};

TEST(ArchiveSignature, MatchesTheStandardsKnownAnswers) {
  TempFolder dir;
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.publicKey);
    writeFile(dir / "a.zip", v.message);
    auto pub = publicKeyOf(v.pem);
    ASSERT_OK(pub);
    EXPECT_EQ(*pub, v.publicKey);
    auto signature = signArchive(dir / "a.zip", v.pem);
    ASSERT_OK(signature);
    EXPECT_EQ(*signature, v.signature);
    auto verified = verifyArchiveSignature(dir / "a.zip", v.signature, v.publicKey);
    EXPECT_OK(verified);
  }
}

TEST(ArchiveSignature, AnyChangeToArchiveSignatureOrKeyFailsToVerify) {
  TempFolder dir;
  auto key = makeSigningKey();
  ASSERT_OK(key);
  auto other = makeSigningKey();
  ASSERT_OK(other);
  EXPECT_NE(key->publicKey, other->publicKey);
  EXPECT_NE(key->privateKeyPem.find("BEGIN PRIVATE KEY"), std::string::npos);

  const std::string content = "PK\x03\x04 the archive's bytes, whatever they are";
  writeFile(dir / "a.zip", content);
  auto signature = signArchive(dir / "a.zip", key->privateKeyPem);
  ASSERT_OK(signature);
  ASSERT_TRUE(verifyArchiveSignature(dir / "a.zip", *signature, key->publicKey));

  auto raw = decodeBase64(*signature);
  ASSERT_OK(raw);
  (*raw)[10] ^= 0x01;
  const std::string flippedSignature = encodeBase64(*raw);
  std::string changedByte = content;
  changedByte[5] ^= 0x20;
  struct Case {
    const char* name;
    std::string content, signature, publicKey;
  } cases[] = {
      {"one byte changed", changedByte, *signature, key->publicKey},
      {"one byte added", content + "\n", *signature, key->publicKey},
      {"last byte cut", content.substr(0, content.size() - 1), *signature, key->publicKey},
      {"empty archive", "", *signature, key->publicKey},
      {"one signature bit", content, flippedSignature, key->publicKey},
      {"another key", content, *signature, other->publicKey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / "b.zip", c.content);
    auto r = verifyArchiveSignature(dir / "b.zip", c.signature, c.publicKey);
    ASSERT_THAT(r, HasErrorMessage("archive signature does not verify"));
  }
}

TEST(ArchiveSignature, MalformedSignatureOrKeyIsAnErrorOfItsOwn) {
  TempFolder dir;
  auto key = makeSigningKey();
  ASSERT_OK(key);
  writeFile(dir / "a.zip", "content");
  auto signature = signArchive(dir / "a.zip", key->privateKeyPem);
  ASSERT_OK(signature);
  const std::string& sig = *signature;
  const std::string& pub = key->publicKey;
  struct Case {
    const char* name;
    std::string signature, publicKey, error;
  } cases[] = {
      {"empty signature", "", pub, "archive signature: 0 bytes, want 64"},
      {"signature with a line end", sig + "\n", pub,
       "archive signature: base64 text of 89 characters is not a multiple of 4"},
      {"signature cut short", sig.substr(4), pub, "archive signature: 61 bytes, want 64"},
      {"signature of 65 bytes", encodeBase64(std::string(65, 'x')), pub,
       "archive signature: 65 bytes, want 64"},
      {"signature in the URL-safe alphabet", std::string(86, '_') + "==", pub,
       "archive signature: invalid base64 character \"_\" at offset 0"},
      {"public key as the signature", pub, pub, "archive signature: 32 bytes, want 64"},
      {"empty key", sig, "", "public key: 0 bytes, want 32"},
      {"key with white space", sig, " " + pub.substr(1),
       "public key: invalid base64 character \" \" at offset 0"},
      {"signature as the key", sig, sig, "public key: 64 bytes, want 32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = verifyArchiveSignature(dir / "a.zip", c.signature, c.publicKey);
    ASSERT_THAT(r, HasErrorMessage(c.error));
  }
  EXPECT_TRUE(checkPublicKey(pub));
  EXPECT_FALSE(checkPublicKey(pub + "="));
}

TEST(ArchiveSignature, OnlyARegularFileIsVerifiedOrSigned) {
  TempFolder dir;
  auto key = makeSigningKey();
  ASSERT_OK(key);
  const std::string sig = encodeBase64(std::string(64, '\0'));
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);

  auto missing = verifyArchiveSignature(dir / "missing.zip", sig, key->publicKey);
  ASSERT_THAT(missing, Not(IsOk()));
  EXPECT_TRUE(missing.error().isNotFound());
  // A pipe would otherwise wait for a writer for ever.
  for (const char* name : {"pipe", "folder"}) {
    SCOPED_TRACE(name);
    auto r = verifyArchiveSignature(dir / name, sig, key->publicKey);
    ASSERT_THAT(r, HasErrorMessage("open " + (dir / name) + ": not a regular file"));
    auto s = signArchive(dir / name, key->privateKeyPem);
    ASSERT_THAT(s, HasErrorMessage("open " + (dir / name) + ": not a regular file"));
  }
}

std::string pemOf(EVP_PKEY* key, const char* passphrase) {
  BIO* bio = BIO_new(BIO_s_mem());
  const EVP_CIPHER* cipher = passphrase ? EVP_aes_128_cbc() : nullptr;
  PEM_write_bio_PrivateKey(bio, key, cipher, nullptr, 0, nullptr, const_cast<char*>(passphrase));
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(size));
  BIO_free(bio);
  return pem;
}

TEST(ArchiveSignature, OnlyAPlainEd25519PrivateKeySigns) {
  TempFolder dir;
  writeFile(dir / "a.zip", "content");
  EVP_PKEY* ec = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  EVP_PKEY* ed = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  ASSERT_TRUE(ec && ed);
  std::string ecPem = pemOf(ec, nullptr);
  // Encrypted: signing must fail at once, never stop to ask for a pass phrase.
  std::string encryptedPem = pemOf(ed, "secret");
  EVP_PKEY_free(ec);
  EVP_PKEY_free(ed);
  ASSERT_NE(encryptedPem.find("ENCRYPTED"), std::string::npos);

  auto r = signArchive(dir / "a.zip", ecPem);
  ASSERT_THAT(r, HasErrorMessage("the private key is not an Ed25519 key"));
  for (const std::string& pem : {encryptedPem, std::string("not a key"), std::string()}) {
    SCOPED_TRACE(pem);
    auto s = signArchive(dir / "a.zip", pem);
    ASSERT_THAT(s, HasErrorMessage(StartsWith("reading the private key")));
    EXPECT_FALSE(publicKeyOf(pem));
  }
}

// AddressSanitizer reserves its shadow memory in the data segment's count.
#if defined(__SANITIZE_ADDRESS__)
#define ZV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZV_ASAN 1
#endif
#endif

#ifndef ZV_ASAN
// The archive is never copied onto the heap: a process whose data segment
// cannot grow by even a quarter of the archive's size still verifies it.
TEST(ArchiveSignature, VerifyingHoldsNoCopyOfTheArchive) {
#ifndef __linux__
  GTEST_SKIP() << "the size of the heap is read from /proc/self/status";
#endif
  TempFolder dir;
  constexpr off_t kSize = 64 << 20;
  const std::string path = dir / "big.zip";
  writeFile(path, "PK");
  ASSERT_EQ(::truncate(path.c_str(), kSize), 0);  // sparse: costs no disk
  auto key = makeSigningKey();
  ASSERT_OK(key);
  auto signature = signArchive(path, key->privateKeyPem);
  ASSERT_OK(signature);

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // RLIMIT_DATA counts the heap and private writable mappings, not a
    // read-only file mapping.
    struct rlimit limit;
    ::getrlimit(RLIMIT_DATA, &limit);
    std::FILE* status = std::fopen("/proc/self/status", "r");
    unsigned long dataKb = 0;
    char line[256];
    while (status && std::fgets(line, sizeof line, status)) {
      if (std::sscanf(line, "VmData: %lu kB", &dataKb) == 1) break;
    }
    if (status) std::fclose(status);
    limit.rlim_cur = (dataKb << 10) + (kSize / 4);
    if (dataKb == 0 || ::setrlimit(RLIMIT_DATA, &limit) != 0) ::_exit(3);
    auto r = verifyArchiveSignature(path, *signature, key->publicKey);
    ::_exit(r ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
}  // namespace zv
