#include "app/archive_directory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "support/result_matchers.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace zv {
namespace {

using testing::HasErrorMessage;
using testing::IsOk;
using testing::TempDir;

std::string little(std::uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i, v >>= 8) s += static_cast<char>(v & 0xff);
  return s;
}

constexpr std::uint64_t kAllOnes16 = 0xffff, kAllOnes32 = 0xffffffff;

std::string end(std::uint64_t entries, std::uint64_t bytes, std::uint64_t offset,
                const std::string& comment = "") {
  return little(0x06054b50, 4) + little(0, 4) + little(entries, 2) + little(entries, 2) +
         little(bytes, 4) + little(offset, 4) + little(comment.size(), 2) + comment;
}

std::string locator(std::uint64_t end64At) {
  return little(0x07064b50, 4) + little(0, 4) + little(end64At, 8) + little(1, 4);
}

std::string end64(std::uint64_t entries, std::uint64_t bytes, std::uint64_t offset) {
  return little(0x06064b50, 4) + little(44, 8) + little(45, 2) + little(45, 2) + little(0, 8) +
         little(entries, 8) + little(entries, 8) + little(bytes, 8) + little(offset, 8);
}

// `tail` at the end of a file of `size` bytes; what comes before it is a hole,
// so that a directory of any size can lie there.
std::string writeArchive(const TempDir& dir, std::uint64_t size, const std::string& tail) {
  const std::string path = dir / "archive.zip";
  testing::writeFile(path, "");
  EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(size - tail.size())), 0);
  std::ofstream(path, std::ios::binary | std::ios::app) << tail;
  return path;
}

// The records of a 64-bit archive whose directory of `bytes` starts at 0:
// 98 bytes, to be placed right after it.
std::string wideEnd(std::uint64_t entries, std::uint64_t bytes) {
  return end64(entries, bytes, 0) + locator(bytes) + end(kAllOnes16, kAllOnes32, kAllOnes32);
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
      {"classic end at the directory limit", 64 * kMiB + 22, end(65535, 64 * kMiB, 0), 65535,
       64 * kMiB, ""},
      {"classic end one byte over", 64 * kMiB + 23, end(7, 64 * kMiB + 1, 0), 7, 64 * kMiB + 1,
       tooLarge},
      {"64-bit end at the entry limit", 1000 + 98, wideEnd(500'000, 1000), 500'000, 1000, ""},
      {"64-bit end one entry over", 1000 + 98, wideEnd(500'001, 1000), 500'001, 1000, tooMany},
      {"64-bit end with a large directory", 64 * kMiB + 1 + 98, wideEnd(3, 64 * kMiB + 1), 3,
       64 * kMiB + 1, tooLarge},
      // Another end record in the comment of the last one, which the ZIP
      // library may take for the archive's.
      {"end record inside the comment", 64 * kMiB + 100,
       end(1, 10, 64 * kMiB + 50, "note " + end(2, 64 * kMiB + 1, 0) + " end"), 2, 64 * kMiB + 1,
       tooLarge},
      // A directory past its record cannot be the archive's: such records
      // are refused as they are read, whatever they declare.
      {"directory running past its record", 100, end(65535, kAllOnes32 - 1, 0), 0, 0, ""},
      {"locator pointing past itself", 100, locator(1ull << 40) + end(9, kAllOnes32, kAllOnes32), 0,
       0, ""},
      {"64-bit directory running past its record", 1000 + 98,
       end64(1'000'000, 5000, 0) + locator(1000) + end(kAllOnes16, kAllOnes32, kAllOnes32), 0, 0,
       ""},
      {"no end record", 100, "just bytes", 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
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
  TempDir dir;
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
  TempDir dir;
  EXPECT_FALSE(declaredDirectory(dir / "missing.zip"));
  EXPECT_THAT(checkArchiveDirectory(dir / "missing.zip"), IsOk());
}

}  // namespace
}  // namespace zv
