// Builds ZIP archives for tests with libzip, with full control over what the
// extraction reads: raw names, creator system, external attributes,
// compression method, and deliberately damaged entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zv::testing {

// Creator systems (the high byte of version-made-by).
inline constexpr std::uint8_t kCreatorDos = 0;
inline constexpr std::uint8_t kCreatorUnix = 3;
inline constexpr std::uint8_t kCreatorNtfs = 11;
inline constexpr std::uint8_t kCreatorVfat = 14;
inline constexpr std::uint8_t kCreatorOsx = 19;

// ZIP compression methods.
inline constexpr std::uint16_t kStored = 0;
inline constexpr std::uint16_t kDeflated = 8;
inline constexpr std::uint16_t kBzip2 = 12;

struct ZipEntry {
  std::string name;  // stored byte for byte
  std::string data;
  std::uint8_t creator = kCreatorUnix;
  std::uint32_t externalAttributes = 0100644u << 16;
  std::uint16_t method = kDeflated;  // other than stored/deflated: written stored, then relabelled
  bool damageCrc = false;            // the recorded CRC-32 no longer matches the data
  bool damageData = false;           // the first byte of the stored data is overwritten
  // Recorded as the uncompressed size instead of the data's true length.
  std::optional<std::uint32_t> recordedSize;
  // Written under this name instead of `name`; lets two entries share a name.
  std::optional<std::string> finalName;
};

// A regular Unix file or folder entry with `mode` (permission bits and type).
ZipEntry unixEntry(std::string name, std::string data, std::uint32_t mode);

// Writes the archive to `path`; fails the test on any libzip error.
void writeZip(const std::string& path, const std::vector<ZipEntry>& entries);
// The bytes of the archive writeZip makes, for a server to serve.
std::string zipBytes(const std::vector<ZipEntry>& entries);

// The end records of an archive, written by hand for shapes libzip will not
// write: what they declare need not be true.
std::string littleEndian(std::uint64_t value, int bytes);
// The classic end record; each entry count is `entries`.
std::string endRecord(std::uint64_t entries, std::uint64_t directoryBytes,
                      std::uint64_t directoryOffset, const std::string& comment = "");
// The 64-bit end record and the locator that points to it at `end64At`.
std::string end64Record(std::uint64_t entries, std::uint64_t directoryBytes,
                        std::uint64_t directoryOffset);
std::string end64Locator(std::uint64_t end64At);
// The classic end record of a 64-bit archive: every figure a placeholder.
std::string placeholderEndRecord();

// A valid archive of `count` empty stored files "f/0", "f/1", ... with 64-bit
// end records, written record by record: libzip would take minutes to build
// one of half a million entries.
std::string emptyFilesArchive(std::uint32_t count);

}  // namespace zv::testing
