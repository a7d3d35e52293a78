/*
 * Builds ZIP archives for tests in two ways. writeZip lets libzip write the entries; then, only
 * when some entry asks for it, it reads the file back, and patchArchive edits fixed-offset fields
 * of the central directory and local headers. Those edits relabel methods, corrupt CRCs or data,
 * change recorded sizes or swap names. The record helpers instead assemble end records and whole
 * archives byte by byte in little-endian order, for shapes libzip cannot be made to write.
 */
#include "support/zip_builder.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>

#include "support/temp_folder.h"

namespace zv::testing {
namespace {

// Bytes 0x34 0x12 at `at` give 0x1234; the unsigned char casts keep bytes above 0x7f from
// sign-extending.
std::uint16_t get16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t get32(const std::string& b, std::size_t at) {
  return get16(b, at) | static_cast<std::uint32_t>(get16(b, at + 2)) << 16;
}

void put16(std::string& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<char>(v & 0xff);
  b[at + 1] = static_cast<char>(v >> 8);
}

void put32(std::string& b, std::size_t at, std::uint32_t v) {
  put16(b, at, static_cast<std::uint16_t>(v & 0xffff));
  put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// Applies the changes libzip will not make itself to the written bytes: the
// central directory and each local header get the same patch.
void patchArchive(std::string& bytes, const std::vector<ZipEntry>& entries) {
  // The end record is found by its signature from the back; its offset 10 holds the total entry
  // count and offset 16 the central directory's offset.
  std::size_t eocd = bytes.rfind(std::string("PK\x05\x06", 4));
  ASSERT_NE(eocd, std::string::npos);
  std::size_t count = get16(bytes, eocd + 10);
  std::size_t at = get32(bytes, eocd + 16);
  for (std::size_t i = 0; i < count; ++i) {
    ASSERT_EQ(get32(bytes, at), 0x02014b50u);
    std::size_t nameLen = get16(bytes, at + 28);
    // A central header is 46 fixed bytes followed by the name, extra field and comment, whose
    // lengths sit at offsets 28, 30 and 32; offset 42 points to the local header.
    std::size_t next = at + 46 + nameLen + get16(bytes, at + 30) + get16(bytes, at + 32);
    std::size_t local = get32(bytes, at + 42);
    ASSERT_EQ(get32(bytes, local), 0x04034b50u);
    // The i-th central record is paired with entries[i], which holds because libzip writes entries
    // in the order they were added.
    const ZipEntry& e = entries[i];
    // The method sits at offset 10 of the central header and 8 of the local one; the CRC at 16 and
    // 14; the uncompressed size at 24 and 22.
    if (e.method != kStored && e.method != kDeflated) {
      put16(bytes, at + 10, e.method);
      put16(bytes, local + 8, e.method);
    }
    if (e.damageCrc) {
      // XOR with a nonzero constant always changes the CRC, and both headers get the same wrong
      // value, so they still agree with each other.
      std::uint32_t crc = get32(bytes, at + 16) ^ 0x5a5a5a5au;
      put32(bytes, at + 16, crc);
      put32(bytes, local + 14, crc);
    }
    if (e.recordedSize) {
      put32(bytes, at + 24, *e.recordedSize);
      put32(bytes, local + 22, *e.recordedSize);
    }
    if (e.damageData) {
      // For deflated data 0xff opens a block of the reserved type.
      std::size_t data = local + 30 + get16(bytes, local + 26) + get16(bytes, local + 28);
      bytes[data] = static_cast<char>(0xff);
    }
    if (e.finalName) {
      // An equal length keeps every later offset valid, since the bytes are replaced in place.
      ASSERT_EQ(e.finalName->size(), nameLen) << "a final name must keep the length";
      bytes.replace(at + 46, nameLen, *e.finalName);
      bytes.replace(local + 30, nameLen, *e.finalName);
    }
    at = next;
  }
}

}  // namespace

ZipEntry unixEntry(std::string name, std::string data, std::uint32_t mode) {
  ZipEntry e;
  e.name = std::move(name);
  e.data = std::move(data);
  // The Unix mode goes in the high 16 bits of the external attributes, e.g. 0100644 for a regular
  // rw-r--r-- file.
  e.externalAttributes = mode << 16;
  return e;
}

void writeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  if (entries.empty()) {
    // libzip writes no file for an archive without entries: the end record alone.
    writeFile(path, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    return;
  }
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr) << "zip_open error " << err;
  for (const auto& e : entries) {
    // The buffer is not freed by libzip and is read at zip_close, which runs while `entries` is
    // still alive.
    zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
    ASSERT_NE(src, nullptr);
    // ZIP_FL_ENC_RAW stores the name bytes unconverted; a name already added makes this call fail.
    zip_int64_t idx = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_RAW);
    if (idx < 0) {
      zip_source_free(src);
      FAIL() << "zip_file_add " << e.name << ": " << zip_strerror(za);
    }
    auto index = static_cast<zip_uint64_t>(idx);
    // Any method other than deflate is written stored, and patchArchive relabels it afterwards.
    zip_int32_t method = e.method == kDeflated ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
    ASSERT_EQ(zip_set_file_compression(za, index, method, 0), 0) << zip_strerror(za);
    ASSERT_EQ(zip_file_set_external_attributes(za, index, 0, e.creator, e.externalAttributes), 0)
        << zip_strerror(za);
  }
  ASSERT_EQ(zip_close(za), 0) << zip_strerror(za);

  // The file is read back and rewritten only when some entry needs a change libzip will not make.
  bool patched = false;
  for (const auto& e : entries) {
    patched = patched || e.damageCrc || e.damageData || e.recordedSize || e.finalName ||
              (e.method != kStored && e.method != kDeflated);
  }
  if (!patched) return;
  std::string bytes = readFile(path);
  patchArchive(bytes, entries);
  writeFile(path, bytes);
}

std::string zipBytes(const std::vector<ZipEntry>& entries) {
  TempFolder scratch;
  writeZip(scratch / "archive.zip", entries);
  return readFile(scratch / "archive.zip");
}

// Emits the low `bytes` bytes, least significant first: littleEndian(0x0102, 2) gives "\x02\x01".
std::string littleEndian(std::uint64_t value, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i, value >>= 8) s += static_cast<char>(value & 0xff);
  return s;
}

std::string endRecord(std::uint64_t entries, std::uint64_t directoryBytes,
                      std::uint64_t directoryOffset, const std::string& comment) {
  return littleEndian(0x06054b50, 4) + littleEndian(0, 4) + littleEndian(entries, 2) +
         littleEndian(entries, 2) + littleEndian(directoryBytes, 4) +
         littleEndian(directoryOffset, 4) + littleEndian(comment.size(), 2) + comment;
}

std::string end64Record(std::uint64_t entries, std::uint64_t directoryBytes,
                        std::uint64_t directoryOffset) {
  // 44 is the record's size after its first 12 bytes: 2+2+4+4+8+8+8+8.
  return littleEndian(0x06064b50, 4) + littleEndian(44, 8) + littleEndian(45, 2) +
         littleEndian(45, 2) + littleEndian(0, 8) + littleEndian(entries, 8) +
         littleEndian(entries, 8) + littleEndian(directoryBytes, 8) +
         littleEndian(directoryOffset, 8);
}

std::string end64Locator(std::uint64_t end64At) {
  return littleEndian(0x07064b50, 4) + littleEndian(0, 4) + littleEndian(end64At, 8) +
         littleEndian(1, 4);
}

std::string placeholderEndRecord() {
  // All-ones classic fields tell a reader to take the real figures from the 64-bit record.
  return endRecord(0xffff, 0xffffffff, 0xffffffff);
}

std::string emptyFilesArchive(std::uint32_t count) {
  std::string local, directory;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string name = "f/" + std::to_string(i);
    // For a count of 2, "f/0" starts at 0 and "f/1" at 33: a 30-byte local header plus the 3-byte
    // name.
    const std::uint64_t offset = local.size();
    // The 20 zero bytes are flags, method, time, date, CRC and both sizes, which makes an empty
    // stored file.
    local += littleEndian(0x04034b50, 4) + littleEndian(20, 2) + std::string(20, '\0') +
             littleEndian(name.size(), 2) + littleEndian(0, 2) + name;
    // The central header's 12 zero bytes cover the extra and comment lengths, the disk, and the
    // internal and external attributes.
    directory += littleEndian(0x02014b50, 4) + littleEndian(20, 2) + littleEndian(20, 2) +
                 std::string(20, '\0') + littleEndian(name.size(), 2) + std::string(12, '\0') +
                 littleEndian(offset, 4) + name;
  }
  // The 64-bit record follows the directory directly, so its offset is the size of both parts
  // together.
  const std::uint64_t end64At = local.size() + directory.size();
  return local + directory + end64Record(count, directory.size(), local.size()) +
         end64Locator(end64At) + placeholderEndRecord();
}

}  // namespace zv::testing
