#include "archive/archive_directory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "support/result_matchers.h"
#include "support/temp_folder.h"
#include "support/zip_builder.h"

namespace zv {
namespace {

using testing::end64Locator;
using testing::end64Record;
using testing::endRecord;
using testing::HasErrorMessage;
using testing::IsOk;
using testing::placeholderEndRecord;
using testing::TempFolder;

constexpr std::uint64_t kAllOnes32 = 0xffffffff;

// `tail` at the end of a file of `size` bytes; what comes before it is a hole,
// so that a directory of any size can lie there.
std::string writeArchive(const TempFolder& dir, std::uint64_t size, const std::string& tail) {
  const std::string path = dir / "archive.zip";
  testing::writeFile(path, "");
  EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(size - tail.size())), 0);
  std::ofstream(path, std::ios::binary | std::ios::app) << tail;
  return path;
}

// The records of a 64-bit archive whose directory of `bytes` starts at 0:
// 98 bytes, to be placed right after it.
std::string wideEnd(std::uint64_t entries, std::uint64_t bytes) {
  return end64Record(entries, bytes, 0) + end64Locator(bytes) + placeholderEndRecord();
}

TEST(ArchiveDirectory, WhatTheEndRecordsDeclareAgainstTheLimits) {
  constexpr std::uint64_t kMiB = 1 << 20;
  const std::string tooLarge = "archive directory too large: 67108865 bytes, at most 67108864";
  const std::string tooMany = "archive holds too many entries: 500001, at most 500000";
  struct Case {
    const char* what;
    std::uint64_t size;            // of the file
    std::string tail;              // its last bytes
    std::uint64_t entries, bytes;  // as declared
    std::string refusal;           // empty: passes
  } cases[] = {
      {"classic end at the directory limit", 64 * kMiB + 22, endRecord(65535, 64 * kMiB, 0), 65535,
       64 * kMiB, ""},
      {"classic end one byte over", 64 * kMiB + 23, endRecord(7, 64 * kMiB + 1, 0), 7,
       64 * kMiB + 1, tooLarge},
      {"64-bit end at the entry limit", 1000 + 98, wideEnd(500'000, 1000), 500'000, 1000, ""},
      {"64-bit end one entry over", 1000 + 98, wideEnd(500'001, 1000), 500'001, 1000, tooMany},
      {"64-bit end with a large directory", 64 * kMiB + 1 + 98, wideEnd(3, 64 * kMiB + 1), 3,
       64 * kMiB + 1, tooLarge},
      // Another end record in the comment of the last one, which the ZIP
      // library may take for the archive's.
      {"end record inside the comment", 64 * kMiB + 100,
       endRecord(1, 10, 64 * kMiB + 50, "note " + endRecord(2, 64 * kMiB + 1, 0) + " end"), 2,
       64 * kMiB + 1, tooLarge},
      // A directory past its record cannot be the archive's: such records
      // are refused as they are read, whatever they declare.
      {"directory running past its record", 100, endRecord(65535, kAllOnes32 - 1, 0), 0, 0, ""},
      {"locator pointing past itself", 100,
       end64Locator(1ull << 40) + endRecord(9, kAllOnes32, kAllOnes32), 0, 0, ""},
      {"64-bit directory running past its record", 1000 + 98,
       end64Record(1'000'000, 5000, 0) + end64Locator(1000) + placeholderEndRecord(), 0, 0, ""},
      {"no end record", 100, "just bytes", 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    const std::string path = writeArchive(dir, c.size, c.tail);
    auto declared = declaredDirectory(path);
    ASSERT_OK(declared);
    EXPECT_EQ(declared->entries, c.entries);
    EXPECT_EQ(declared->bytes, c.bytes);
    if (c.refusal.empty()) {
      EXPECT_THAT(checkArchiveDirectory(path), IsOk());
    } else {
      EXPECT_THAT(checkArchiveDirectory(path), HasErrorMessage(c.refusal));
    }
  }
}

TEST(ArchiveDirectory, ArchiveAsTheZipLibraryWritesIt) {
  TempFolder dir;
  testing::writeZip(dir / "real.zip", {testing::unixEntry("a/", "", 040755),
                                       testing::unixEntry("a/b.txt", "text", 0100644),
                                       testing::unixEntry("c.bin", "\x50\x4b\x05\x06", 0100644)});
  auto declared = declaredDirectory(dir / "real.zip");
  ASSERT_OK(declared);
  EXPECT_EQ(declared->entries, 3u);
  EXPECT_GT(declared->bytes, 3u * 46);
  EXPECT_LT(declared->bytes, 400u);
  EXPECT_THAT(checkArchiveDirectory(dir / "real.zip"), IsOk());
}

TEST(ArchiveDirectory, AnArchiveThatCannotBeReadIsLeftToTheZipLibrary) {
  TempFolder dir;
  EXPECT_FALSE(declaredDirectory(dir / "missing.zip"));
  EXPECT_THAT(checkArchiveDirectory(dir / "missing.zip"), IsOk());
}

}  // namespace
}  // namespace zv
