#include "tool/zip_writer.h"

#include <algorithm>

namespace zv::tool {
namespace {

// Every entry gets one fixed time, 1980-01-01 00:00, the earliest an MS-DOS
// date holds, so that the bytes depend on the tree alone.
constexpr std::uint16_t kDosTime = 0;
constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;

constexpr std::uint16_t kUtf8Flag = 0x0800;
constexpr std::uint16_t kVersion = 20;       // deflate, folders
constexpr std::uint16_t kVersionZip64 = 45;  // 64-bit sizes and offsets
constexpr std::uint16_t kMadeByUnix = 3 << 8;
constexpr std::uint32_t kMax32 = 0xFFFFFFFF;
constexpr std::uint64_t kMax16 = 0xFFFF;

void put16(std::string& s, std::uint64_t v) {
  for (int i = 0; i < 2; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put32(std::string& s, std::uint64_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put64(std::string& s, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

bool isUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// Names are stored as they are; the UTF-8 flag tells other tools how to show them.
std::uint16_t flagsOf(const PackEntry& e) {
  return isUtf8(e.name) ? kUtf8Flag : 0;
}

// The uncompressed size decides: pack stores what deflate does not make
// smaller, so the compressed size is never the larger. The local header
// cannot wait for the compressed size, which a streamed file learns last.
bool needsZip64(const PackEntry& e) {
  return e.size >= kMax32;
}

// The fields both headers of an entry share, in the order both lay them out,
// from the flags to the CRC-32.
void putEntryFields(std::string& h, const PackEntry& e, ZipMethod method, std::uint32_t crc) {
  put16(h, flagsOf(e));
  put16(h, static_cast<std::uint16_t>(method));
  put16(h, kDosTime);
  put16(h, kDosDate);
  put32(h, crc);
}

}  // namespace

std::string ZipWriter::localHeader(const PackEntry& e, ZipMethod method, std::uint32_t crc,
                                   std::uint64_t compressedSize) const {
  bool zip64 = needsZip64(e);
  std::string h;
  put32(h, 0x04034b50);
  put16(h, zip64 ? kVersionZip64 : kVersion);
  putEntryFields(h, e, method, crc);
  put32(h, zip64 ? kMax32 : compressedSize);
  put32(h, zip64 ? kMax32 : e.size);
  put16(h, e.name.size());
  put16(h, zip64 ? 20 : 0);
  h += e.name;
  if (zip64) {
    put16(h, 0x0001);
    put16(h, 16);
    put64(h, e.size);
    put64(h, compressedSize);
  }
  return h;
}

void ZipWriter::addToDirectory(const PackEntry& e, ZipMethod method, std::uint32_t crc,
                               std::uint64_t compressedSize, std::uint64_t headerOffset) {
  // In the order the format lays them out: each present only when its own
  // field overflows.
  std::string extra;
  if (e.size >= kMax32) put64(extra, e.size);
  if (compressedSize >= kMax32) put64(extra, compressedSize);
  if (headerOffset >= kMax32) put64(extra, headerOffset);
  bool zip64 = !extra.empty() || needsZip64(e);
  std::string& d = directory_;
  put32(d, 0x02014b50);
  put16(d, kMadeByUnix | (zip64 ? kVersionZip64 : kVersion));
  put16(d, zip64 ? kVersionZip64 : kVersion);
  putEntryFields(d, e, method, crc);
  put32(d, std::min<std::uint64_t>(compressedSize, kMax32));
  put32(d, std::min<std::uint64_t>(e.size, kMax32));
  put16(d, e.name.size());
  put16(d, extra.empty() ? 0 : extra.size() + 4);
  put16(d, 0);  // comment
  put16(d, 0);  // disk
  put16(d, 0);  // internal attributes
  put32(d, externalAttributes(e));
  put32(d, std::min<std::uint64_t>(headerOffset, kMax32));
  d += e.name;
  if (!extra.empty()) {
    put16(d, 0x0001);
    put16(d, extra.size());
    d += extra;
  }
  ++count_;
}

Result<> ZipWriter::put(std::string_view data) {
  if (auto r = out_.writeAll(data); !r) return r;
  offset_ += data.size();
  return {};
}

Result<> ZipWriter::addFolder(const PackEntry& e) {
  std::uint64_t at = offset_;
  if (auto r = put(localHeader(e, ZipMethod::kStore, 0, 0)); !r) return r;
  addToDirectory(e, ZipMethod::kStore, 0, 0, at);
  return {};
}

Result<> ZipWriter::addFile(const PackEntry& e, ZipMethod method, std::uint32_t crc,
                            std::string_view data) {
  std::uint64_t at = offset_;
  if (auto r = put(localHeader(e, method, crc, data.size())); !r) return r;
  if (auto r = put(data); !r) return r;
  addToDirectory(e, method, crc, data.size(), at);
  return {};
}

Result<> ZipWriter::beginFile(const PackEntry& e, ZipMethod method) {
  pending_ = {&e, offset_, 0};
  if (auto r = put(localHeader(e, method, 0, 0)); !r) return r;
  pending_.dataOffset = offset_;
  return {};
}

Result<> ZipWriter::write(std::string_view data) {
  return put(data);
}

Result<> ZipWriter::rewindFile() {
  if (auto r = out_.resize(static_cast<std::int64_t>(pending_.dataOffset)); !r) return r;
  if (auto r = out_.seek(static_cast<std::int64_t>(pending_.dataOffset)); !r) return r;
  offset_ = pending_.dataOffset;
  return {};
}

Result<> ZipWriter::endFile(ZipMethod method, std::uint32_t crc, std::uint64_t compressedSize) {
  const PackEntry& e = *pending_.entry;
  // The header keeps its length: only its fields change.
  if (auto r = out_.seek(static_cast<std::int64_t>(pending_.headerOffset)); !r) return r;
  if (auto r = out_.writeAll(localHeader(e, method, crc, compressedSize)); !r) return r;
  if (auto r = out_.seek(static_cast<std::int64_t>(offset_)); !r) return r;
  addToDirectory(e, method, crc, compressedSize, pending_.headerOffset);
  return {};
}

Result<> ZipWriter::finish() {
  std::uint64_t start = offset_, size = directory_.size();
  if (auto r = put(directory_); !r) return r;
  std::string end;
  if (count_ >= kMax16 || start >= kMax32 || size >= kMax32) {
    std::uint64_t at = offset_;
    put32(end, 0x06064b50);
    put64(end, 44);
    put16(end, kMadeByUnix | kVersionZip64);
    put16(end, kVersionZip64);
    put32(end, 0);
    put32(end, 0);
    put64(end, count_);
    put64(end, count_);
    put64(end, size);
    put64(end, start);
    put32(end, 0x07064b50);
    put32(end, 0);
    put64(end, at);
    put32(end, 1);
  }
  put32(end, 0x06054b50);
  put16(end, 0);
  put16(end, 0);
  put16(end, std::min<std::uint64_t>(count_, kMax16));
  put16(end, std::min<std::uint64_t>(count_, kMax16));
  put32(end, std::min<std::uint64_t>(size, kMax32));
  put32(end, std::min<std::uint64_t>(start, kMax32));
  put16(end, 0);  // comment
  return put(end);
}

}  // namespace zv::tool
