// Inflating one entry's raw deflate data: whole, into a buffer of the size
// its header records, or piece by piece for entries too large to hold at once.
// Built on libdeflate where the build finds it, on zlib elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace zv {

enum class InflateOutcome {
  kDone,     // the stream ended; `size` bytes came out
  kTooLong,  // the stream holds more than the buffer takes
  kBadData,  // not a valid deflate stream, or one cut short
};

struct Inflated {
  InflateOutcome outcome = InflateOutcome::kDone;
  std::size_t size = 0;
};

// Inflates all of `in` into `out`, which is not written past its end.
// Bytes after the end of the stream are ignored.
Inflated inflateWhole(std::span<const char> in, std::span<char> out);

// The CRC-32 of `data` continued from `crc` (0 to start).
std::uint32_t crc32Of(std::span<const char> data, std::uint32_t crc = 0);

// One deflate stream fed in pieces.
class StreamInflater {
 public:
  StreamInflater();
  ~StreamInflater();
  StreamInflater(const StreamInflater&) = delete;
  StreamInflater& operator=(const StreamInflater&) = delete;

  struct Step {
    std::size_t consumed = 0;  // of the input given
    std::size_t produced = 0;  // into the output given
    bool ended = false;        // the stream's end was reached
    bool bad = false;          // the data is not a valid deflate stream
  };
  // Inflates from `in` into `out` until the stream ends, `in` runs out or
  // `out` is full.
  Step step(std::span<const char> in, std::span<char> out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zv
