/*
 * Reads a packed archive back through libzip and compares each entry, by position, with the bundle
 * entry it came from. checkPackedArchive first checks the directory and the entry count with one
 * handle, then runs the Check on several threads. Each thread opens its own handle, takes entry
 * indices from an atomic counter and records any difference under a mutex, keyed by index. The
 * result lists the differences in entry order, at most 20 of them.
 */
#include "tool/packed_archive_check.h"

#include <zip.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

#include "archive/archive_directory.h"
#include "platform/paths.h"

namespace zv::tool {
namespace {

// Turns a libzip error code, as zip_open reports it, into its message.
std::string zipText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// An archive opened for one thread: the ZIP library's handles are not shared.
struct Reader {
  zip_t* handle = nullptr;
  // zip_discard closes the archive without writing anything back.
  ~Reader() {
    if (handle != nullptr) zip_discard(handle);
  }
};

struct Stream {
  zip_file_t* handle = nullptr;
  ~Stream() {
    if (handle != nullptr) zip_fclose(handle);
  }
};

// Six octal digits with leading zeros: a file's 0100755 prints as "100755", a folder's 040755 as
// "040755".
std::string octal(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%06o", static_cast<unsigned>(value));
  return text;
}

class Check {
 public:
  Check(const std::vector<PackEntry>& entries, const std::vector<std::uint32_t>& crcs)
      : entries_(entries), crcs_(crcs) {}

  // Takes entries from a shared counter until none are left.
  void run(const std::string& path) {
    int code = 0;
    Reader reader;
    reader.handle = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    // This thread then compares nothing, the other threads still take entries, and the failure is
    // filed under index 0 with no name.
    if (reader.handle == nullptr) return differ(0, "cannot be read back (" + zipText(code) + ")");
    std::vector<char> buffer(256 * 1024);
    for (;;) {
      // Fetch-and-increment on the atomic counter gives each index to exactly one thread.
      std::size_t i = next_++;
      if (i >= entries_.size()) return;
      compare(reader.handle, i, buffer);
    }
  }

  Result<> result() const {
    if (differences_.empty()) return {};
    std::string text = "the archive does not unpack into the bundle:";
    int shown = 0;
    for (const auto& [index, what] : differences_) {
      // The multimap is ordered by index, so the list is the same whatever order the threads
      // finished in.
      if (++shown > 20) break;
      text += "\n  " + what;
    }
    return fail(text);
  }

 private:
  void compare(zip_t* z, std::size_t i, std::vector<char>& buffer) {
    const PackEntry& want = entries_[i];
    auto index = static_cast<zip_uint64_t>(i);
    // The raw name is compared byte for byte with the bundle's, so an entry at the wrong position
    // shows as misnamed.
    const char* raw = zip_get_name(z, index, ZIP_FL_ENC_RAW);
    if (raw == nullptr) return differ(i, "entry " + std::to_string(i) + " unreadable", want.name);
    std::string_view name = raw;
    if (name != want.name) return differ(i, "entry named \"" + std::string(name) + "\"", want.name);
    // What the extraction leaves out or writes elsewhere.
    if (name == ".DS_Store" || name.find("__MACOSX") != std::string_view::npos) {
      return differ(i, "left out by the extraction", want.name);
    }
    std::string cleaned = joinPath("/", std::string(name));
    // A name is kept only when joining it under "/" gives "/" plus the name without its trailing
    // slash. "Game.app/Contents/" must come out as "/Game.app/Contents".
    std::string_view plain = name.ends_with('/') ? name.substr(0, name.size() - 1) : name;
    if (cleaned.size() < 2 || std::string_view(cleaned).substr(1) != plain) {
      return differ(i, "unpacked as " + cleaned, want.name);
    }

    zip_uint8_t creator = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(z, index, 0, &creator, &attributes) != 0) {
      return differ(i, "attributes unreadable", want.name);
    }
    // Both values must match: the creator must be Unix and the attributes exactly those pack
    // writes. A 0755 file needs 0100755 in the high 16 bits.
    std::uint32_t wanted = externalAttributes(want);
    if (creator != ZIP_OPSYS_UNIX || attributes != wanted) {
      return differ(i,
                    "stored with mode " + octal(attributes >> 16) + " by system " +
                        std::to_string(creator) + ", not " + octal(wanted >> 16),
                    want.name);
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, index, ZIP_FL_ENC_RAW, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0 ||
        (st.valid & ZIP_STAT_COMP_METHOD) == 0 || (st.valid & ZIP_STAT_CRC) == 0) {
      return differ(i, "header unreadable", want.name);
    }
    if (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE) {
      return differ(i, "compressed by method " + std::to_string(st.comp_method), want.name);
    }
    // st.size is the uncompressed size, which is 0 for a folder; folders need nothing beyond this.
    if (st.size != want.size) {
      return differ(i,
                    "holds " + std::to_string(st.size) + " bytes, not " + std::to_string(want.size),
                    want.name);
    }
    if (want.folder) return;
    // The header's CRC-32 is checked before any data is read, so a file written from other bytes
    // is reported without inflating it.
    if (st.crc != crcs_[i]) return differ(i, "holds other bytes (CRC-32)", want.name);

    // The data as the extraction reads it: the ZIP library checks the CRC-32
    // at the end, the length is counted here, as the extraction counts it.
    Stream stream;
    stream.handle = zip_fopen_index(z, index, 0);
    if (stream.handle == nullptr) {
      return differ(i, zip_error_strerror(zip_get_error(z)), want.name);
    }
    std::uint64_t read = 0;
    uLong crc = crc32_z(0, nullptr, 0);
    for (;;) {
      zip_int64_t n = zip_fread(stream.handle, buffer.data(), buffer.size());
      if (n < 0) return differ(i, zip_error_strerror(zip_file_get_error(stream.handle)), want.name);
      if (n == 0) break;
      read += static_cast<std::uint64_t>(n);
      // Reading stops once more than the expected length has come, so an oversized entry is not
      // inflated to its end.
      if (read > want.size) break;
      crc = crc32_z(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<size_t>(n));
    }
    if (read != want.size) {
      return differ(
          i, "inflates to " + std::to_string(read) + " bytes, not " + std::to_string(want.size),
          want.name);
    }
    if (crc != crcs_[i]) return differ(i, "inflates to other bytes (CRC-32)", want.name);
  }

  // Locked because every thread files its differences here; an empty name leaves just the text.
  void differ(std::size_t i, const std::string& what, const std::string& name = "") {
    std::lock_guard lock(mutex_);
    differences_.emplace(i, name.empty() ? what : what + ": " + name);
  }

  const std::vector<PackEntry>& entries_;
  const std::vector<std::uint32_t>& crcs_;
  std::atomic<std::size_t> next_ = 0;
  std::mutex mutex_;
  std::multimap<std::size_t, std::string> differences_;  // by entry, as the archive has them
};

}  // namespace

Result<> checkPackedArchive(const std::string& archive, const std::vector<PackEntry>& entries,
                            const std::vector<std::uint32_t>& crcs, unsigned threads) {
  // The extraction refuses an archive whose directory passes its limits.
  if (auto r = checkArchiveDirectory(archive); !r) return r;
  {
    // The count is checked alone first, since a missing or extra entry would shift every later
    // index. The handle closes at the end of the block, before the threads open theirs.
    int code = 0;
    Reader reader;
    reader.handle = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (reader.handle == nullptr) return fail("the archive cannot be read back: " + zipText(code));
    zip_int64_t count = zip_get_num_entries(reader.handle, 0);
    if (count != static_cast<zip_int64_t>(entries.size())) {
      return fail("the archive does not unpack into the bundle: it holds " + std::to_string(count) +
                  " entries, not " + std::to_string(entries.size()));
    }
  }
  Check check(entries, crcs);
  std::vector<std::thread> others;
  // The calling thread works too, so a threads value of 0 or 1 starts no extra thread. The lambdas
  // capture check by reference and are joined before its result is read.
  for (unsigned t = 1; t < threads; ++t) others.emplace_back([&] { check.run(archive); });
  check.run(archive);
  for (auto& t : others) t.join();
  return check.result();
}

}  // namespace zv::tool
