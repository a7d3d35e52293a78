// The entries' data read and inflated for the one writer, on the threads of
// an OrderedPipeline: deflated data libzip hands over raw is inflated here
// (whole entries with the fastest inflate the build has, larger ones in
// pieces), anything else libzip decodes; every length and CRC-32 is checked
// as libzip checks them, in its words.
#pragma once

#include <zip.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "archive/entry_plan.h"
#include "archive/ordered_pipeline.h"
#include "archive/zip_error.h"
#include "base/error.h"

namespace zv {

// Entries are inflated this far ahead of the one writer at most.
inline constexpr std::size_t kHeldBytes = 12u << 20;

// The archive shared by the threads that inflate: libzip reads it through
// one source, so every call on it or on its entries' streams takes turns.
class SharedArchive {
 public:
  explicit SharedArchive(zip_t* archive) : archive_(archive) {}

  // An entry's stream, closed on every way out.
  class Stream {
   public:
    Stream(SharedArchive& owner, zip_file_t* handle) : owner_(owner), handle_(handle) {}
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() {
      std::lock_guard lock(owner_.mutex_);
      zip_fclose(handle_);
    }
    // As zip_fread: 0 at the end of the data.
    Result<std::size_t> read(std::span<char> buffer) {
      std::lock_guard lock(owner_.mutex_);
      zip_int64_t n = zip_fread(handle_, buffer.data(), buffer.size());
      if (n < 0) return zipFailure(zip_file_get_error(handle_));
      return static_cast<std::size_t>(n);
    }
    // Fills `buffer` unless the data ends first; the bytes read.
    Result<std::size_t> readFull(std::span<char> buffer) {
      std::size_t got = 0;
      while (got < buffer.size()) {
        auto n = read(buffer.subspan(got));
        if (!n) return n;
        if (*n == 0) break;
        got += *n;
      }
      return got;
    }

   private:
    SharedArchive& owner_;
    zip_file_t* handle_;
  };

  Result<std::unique_ptr<Stream>> open(zip_uint64_t index, zip_flags_t flags) {
    std::lock_guard lock(mutex_);
    zip_file_t* handle = zip_fopen_index(archive_, index, flags);
    if (handle == nullptr) return zipFailure(zip_get_error(archive_));
    return std::make_unique<Stream>(*this, handle);
  }

 private:
  zip_t* archive_;
  std::mutex mutex_;
};

// Reads and inflates the data of `plan` into `sink`.
Result<> prepareEntry(SharedArchive& archive, const EntryPlan& plan, OrderedPipeline::Sink& sink);

// The threads worth starting for `plans`.
std::size_t inflatingThreads(const std::vector<EntryPlan>& plans);

}  // namespace zv
