#include "archive/archive_directory.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/file.h"

namespace zv {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kLocatorSignature = 0x07064b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::int64_t kEndLength = 22;
constexpr std::int64_t kLocatorLength = 20;
constexpr std::int64_t kEnd64Length = 56;
// The end record with the longest comment, and the locator before it: as
// far back as the ZIP library looks for the end.
constexpr std::int64_t kTailLength = kEndLength + 0xffff + kLocatorLength;

std::uint64_t little(const char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(p[i]);
  return v;
}

// A directory counts when it ends before the record that declares it.
bool endsBefore(std::uint64_t offset, std::uint64_t size, std::uint64_t recordAt) {
  return offset <= recordAt && size <= recordAt - offset;
}

void count(ArchiveDirectory& d, std::uint64_t entries, std::uint64_t bytes) {
  d.entries = std::max(d.entries, entries);
  d.bytes = std::max(d.bytes, bytes);
}

// The 64-bit end record a locator points to; false when there is none that
// could be the archive's.
Result<bool> countEnd64(File& file, const char* locator, std::uint64_t locatorAt,
                        ArchiveDirectory& d) {
  const std::uint64_t at = little(locator + 8, 8);
  if (locatorAt < kEnd64Length || at > locatorAt - kEnd64Length) return false;
  char record[kEnd64Length];
  auto n = file.readAt(record, static_cast<std::int64_t>(at));
  if (!n) return std::unexpected(n.error());
  if (*n < sizeof record || little(record, 4) != kEnd64Signature) return false;
  const std::uint64_t bytes = little(record + 40, 8), offset = little(record + 48, 8);
  if (!endsBefore(offset, bytes, at)) return false;
  count(d, std::max(little(record + 24, 8), little(record + 32, 8)), bytes);
  return true;
}

}  // namespace

Result<ArchiveDirectory> declaredDirectory(const std::string& archivePath) {
  auto file = File::open(archivePath, {.access = FileAccess::kRead});
  if (!file) return std::unexpected(file.error());
  auto size = file->size();
  if (!size) return std::unexpected(size.error());
  const std::int64_t tailAt = std::max<std::int64_t>(0, *size - kTailLength);
  std::vector<char> tail(static_cast<std::size_t>(*size - tailAt));
  auto n = file->readAt(tail, tailAt);
  if (!n) return std::unexpected(n.error());
  tail.resize(*n);

  // Every place that reads as an end record is counted, not only the one the
  // ZIP library will settle on: a comment can hold more of them.
  ArchiveDirectory d;
  for (std::size_t p = 0; p + kEndLength <= tail.size(); ++p) {
    const char* end = tail.data() + p;
    if (little(end, 4) != kEndSignature) continue;
    const std::uint64_t endAt = static_cast<std::uint64_t>(tailAt) + p;
    const std::uint64_t entries = std::max(little(end + 8, 2), little(end + 10, 2));
    const std::uint64_t bytes = little(end + 12, 4), offset = little(end + 16, 4);
    bool wide = false;
    if (p >= kLocatorLength && little(end - kLocatorLength, 4) == kLocatorSignature) {
      auto found = countEnd64(*file, end - kLocatorLength, endAt - kLocatorLength, d);
      if (!found) return std::unexpected(found.error());
      wide = *found;
    }
    // Beside a 64-bit record, the classic one's all-ones figures are
    // placeholders; any others must agree with it, and count as they are.
    const bool placeholders = bytes == 0xffffffff || offset == 0xffffffff;
    if (!(wide && placeholders) && endsBefore(offset, bytes, endAt)) count(d, entries, bytes);
  }
  return d;
}

Result<> checkArchiveDirectory(const std::string& archivePath) {
  auto d = declaredDirectory(archivePath);
  // Opening an archive that cannot be read fails next, in the ZIP library's
  // own words, which callers already show.
  if (!d) return {};
  if (d->entries > kMaxArchiveEntries) {
    return fail("archive holds too many entries: " + std::to_string(d->entries) + ", at most " +
                std::to_string(kMaxArchiveEntries));
  }
  if (d->bytes > kMaxArchiveDirectoryBytes) {
    return fail("archive directory too large: " + std::to_string(d->bytes) + " bytes, at most " +
                std::to_string(kMaxArchiveDirectoryBytes));
  }
  return {};
}

}  // namespace zv
