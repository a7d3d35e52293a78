// Writes a ZIP archive entry by entry, in the order given, with nothing in it
// that depends on when or where it is written: every entry has one fixed
// time, Unix as its creator and its mode in the external attributes. 64-bit
// fields are added only where a size or an offset needs them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/file.h"
#include "tool/pack_entry.h"

namespace zv::tool {

// The ZIP methods pack writes.
enum class ZipMethod : std::uint16_t { kStore = 0, kDeflate = 8 };

class ZipWriter {
 public:
  explicit ZipWriter(File& out) : out_(out) {}

  Result<> addFolder(const PackEntry& e);
  // A file whose data, stored or deflated, is at hand.
  Result<> addFile(const PackEntry& e, ZipMethod method, std::uint32_t crc, std::string_view data);

  // A file whose data is written in pieces after its header: the header is
  // written again, with the sizes and CRC-32 it then has, by endFile.
  Result<> beginFile(const PackEntry& e, ZipMethod method);
  Result<> write(std::string_view data);
  Result<> endFile(ZipMethod method, std::uint32_t crc, std::uint64_t compressedSize);
  // Drops the data written since beginFile, for writing it again.
  Result<> rewindFile();

  // The central directory and the end records.
  Result<> finish();

 private:
  struct Pending {
    const PackEntry* entry = nullptr;
    std::uint64_t headerOffset = 0, dataOffset = 0;
  };
  std::string localHeader(const PackEntry& e, ZipMethod method, std::uint32_t crc,
                          std::uint64_t compressedSize) const;
  void addToDirectory(const PackEntry& e, ZipMethod method, std::uint32_t crc,
                      std::uint64_t compressedSize, std::uint64_t headerOffset);
  Result<> put(std::string_view data);

  File& out_;
  std::uint64_t offset_ = 0;
  std::uint64_t count_ = 0;
  std::string directory_;
  Pending pending_;
};

}  // namespace zv::tool
