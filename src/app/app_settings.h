// The launcher's settings, apart from App so that the release tool can show
// what a launcher of its own build does without making one.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"

namespace zv {

// Roots and settings the product fixes at build time; tests pass their own.
struct AppSettings {
  std::string basePath;                              // the installation folder, already clean
  std::string applicationsFolder = "/Applications";  // where the launcher bundle lives
  std::string launcherVersion;                       // the built-in version
  std::string statusURL;                             // the status document's address
  // A PEM file of authorities the HTTP client trusts besides the system's
  // store; empty in a product build.
  std::string extraCAFile;
  // Base64 Ed25519 key that every update archive must be signed with; empty
  // when archives are taken as they come.
  std::string updatePublicKey;

  // Stand-ins for tests; empty in the product, which waits and asks the
  // system. The wait between two tries of a broken download:
  std::function<void(std::chrono::milliseconds)> retryPause;
  // The free bytes of the volume that holds a path:
  std::function<Result<std::uint64_t>(const std::string& path)> freeSpace;
};

// The settings of the product build for a given installation folder.
AppSettings productSettings(std::string basePath);

}  // namespace zv
