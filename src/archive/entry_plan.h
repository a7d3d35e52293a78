// What the archive's directory says of one entry, read before anything of
// the archive is written.
#pragma once

#include <zip.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_status.h"

namespace zv {

struct EntryMode {
  Permissions permissions = 0;  // 0777 bits
  Permissions special = 0;      // set-user-ID, set-group-ID, sticky
  bool directory = false;
};

struct EntryPlan {
  zip_uint64_t index = 0;
  std::string name;
  EntryMode mode;
  std::optional<std::uint64_t> size;    // none when the header leaves it out
  std::optional<std::uint16_t> method;  // the compression, when recorded
  std::optional<std::uint64_t> compressedSize;
  std::optional<std::uint32_t> crc;
  bool plain = false;  // recorded as not encrypted
};

// Only stored and deflated data is read, whatever else libzip could decode.
inline bool supported(const EntryPlan& plan) {
  return !plan.method || *plan.method == ZIP_CM_STORE || *plan.method == ZIP_CM_DEFLATE;
}

}  // namespace zv
