// The remote status document: one JSON object with a section per platform,
// read from the bytes of a response body without building a tree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zv {

struct Platform {
  std::string CurrentVersion;
  std::string CurrentMD5;
  std::string LoaderCurrentVersion;
  std::string LoaderDownloadFileApp;
  std::string LoaderDownloadFileLoader;
  // Base64 Ed25519 signatures of the game and the launcher archive; read only
  // by a launcher built with an update public key, otherwise left empty.
  std::string CurrentSignature;
  std::string LoaderSignature;
};

// A text of a platform section with its key in the document. The last two,
// the signatures, are read only when ReadOptions::signatures asks for them.
struct PlatformText {
  const char* key;
  std::string Platform::*text;
};
inline constexpr PlatformText kPlatformTexts[] = {
    {"CurrentVersion", &Platform::CurrentVersion},
    {"CurrentMD5", &Platform::CurrentMD5},
    {"LoaderCurrentVersion", &Platform::LoaderCurrentVersion},
    {"LoaderDownloadFileApp", &Platform::LoaderDownloadFileApp},
    {"LoaderDownloadFileLoader", &Platform::LoaderDownloadFileLoader},
    {"CurrentSignature", &Platform::CurrentSignature},
    {"LoaderSignature", &Platform::LoaderSignature},
};
inline constexpr std::size_t kUnsignedPlatformTexts = 5;

struct ReadOptions {
  // Also read "CurrentSignature" and "LoaderSignature", by the rules of the
  // other texts; without this they are unknown members, skipped.
  bool signatures = false;
};

struct JSONStatus {
  Platform Windows;
  Platform MacOSX;
  Platform Linux;
};

// Reads the first JSON value of `body`; whatever follows it is ignored. A
// top-level null gives an all-empty document. Member names match the keys
// exactly or under simple case folding; unknown members are skipped. The
// error is the syntax error, or else the first value of the wrong kind.
// StatusReader (status_reader.h) does the same for a body that arrives in
// pieces.
Result<JSONStatus> readStatusDocument(std::string_view body, ReadOptions options = {});

}  // namespace zv
