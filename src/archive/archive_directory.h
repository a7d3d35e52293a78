// An archive's directory, as its end records declare it, read before the
// archive is opened: opening it makes the ZIP library hold every entry of the
// directory in memory (about 300 bytes an entry, plus the names), so an
// archive of a few hundred megabytes could make the launcher take gigabytes.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace zv {

// Far beyond what any game's bundle holds; at both limits the ZIP library
// takes about 200 MB.
inline constexpr std::uint64_t kMaxArchiveEntries = 500'000;
inline constexpr std::uint64_t kMaxArchiveDirectoryBytes = 64u << 20;

struct ArchiveDirectory {
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
};

// The most entries and directory bytes that any end record near the end of
// the archive declares (the classic one and, where a locator points to it,
// the 64-bit one), counting only records whose directory lies before them,
// as only such a record can be taken for the archive's. Zero for a file with
// no such record, which the ZIP library then refuses on its own.
Result<ArchiveDirectory> declaredDirectory(const std::string& archivePath);

// Fails, naming the figure, when the declared directory passes a limit. An
// archive that cannot be read passes, for the ZIP library to report.
Result<> checkArchiveDirectory(const std::string& archivePath);

}  // namespace zv
