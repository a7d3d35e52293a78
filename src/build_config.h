// Settings fixed when the launcher is built. Each executable links the
// definitions made for it (see cmake/BuildConfig.cmake), so the product, the
// tests and the demo differ only in that one object. productSettings
// (app/app_settings.cpp) is their one reader.
#pragma once

namespace zv::build {

extern const char kLauncherVersion[];
extern const char kStatusURL[];
// Empty in a product build: only the system's trust store is used.
extern const char kExtraCAFile[];
// Base64 Ed25519 public key of the publisher; empty when update archives are
// not signed.
extern const char kUpdatePublicKey[];

}  // namespace zv::build
