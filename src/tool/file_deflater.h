// Reads and deflates the files of a pack on every core, ahead of the one
// writer that puts them into the archive in their order. What is deflated
// but not yet written is held in memory within a fixed budget; files too
// large for it are left for the writer to stream.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "tool/pack_entry.h"
#include "tool/zip_writer.h"

namespace zv::tool {

// zlib's default level, as other zip tools use it.
inline constexpr int kDeflateLevel = 6;

// A file's data as it goes into the archive.
struct PackedFile {
  ZipMethod method = ZipMethod::kStore;
  std::uint32_t crc = 0;
  std::string data;  // deflated or stored
};

// Whether deflate makes `piece`, the start of a file, smaller: one whose
// first piece does not shrink holds compressed data already (images, sounds,
// archives) and is stored without spending the time on deflating all of it.
Result<bool> startShrinks(std::string_view piece);

// How much of a file tells whether deflating it is worth the time.
inline constexpr std::size_t kSampleBytes = 64 * 1024;

class FileDeflater {
 public:
  // Files above `largest` bytes are streamed by the writer; at most `budget`
  // bytes of the others are read ahead of it.
  FileDeflater(const std::vector<PackEntry>& entries, unsigned threads, std::uint64_t largest,
               std::uint64_t budget);
  ~FileDeflater();
  FileDeflater(const FileDeflater&) = delete;
  FileDeflater& operator=(const FileDeflater&) = delete;

  // The data of entry `index`, a file, waited for; nothing for one that is
  // the writer's to stream. Taken once each, in ascending order.
  Result<std::optional<PackedFile>> take(std::size_t index);

 private:
  struct Slot {
    bool done = false;
    Result<std::optional<PackedFile>> result = std::nullopt;
  };
  bool deflatedHere(std::size_t index) const;
  void work();

  const std::vector<PackEntry>& entries_;
  const std::uint64_t largest_, budget_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  std::size_t next_ = 0;
  std::uint64_t held_ = 0;  // bytes read ahead and not yet taken
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace zv::tool
