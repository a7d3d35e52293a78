#include "archive/entry_data.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>

#include "archive/entry_inflate.h"

namespace zv {
namespace {

// Entries up to this size are inflated whole; larger ones in pieces.
constexpr std::size_t kWholeEntry = 4u << 20;
constexpr std::size_t kPiece = 1u << 20;

std::unexpected<Error> lengthMismatch(const std::string& name) {
  return fail("entry length does not match its header: " + name);
}

std::unexpected<Error> badDeflateData() {
  zip_error_t error;
  zip_error_init(&error);
  zip_error_set(&error, ZIP_ER_ZLIB, Z_DATA_ERROR);
  auto failure = zipFailure(&error);
  zip_error_fini(&error);
  return failure;
}

// The data as libzip decodes it, counted against the size its header
// records: libzip checks the CRC-32 but not the length, so a stream that runs
// past the recorded size is stopped at the first read that does, before it
// is handed on, and one that ends early fails too.
Result<> decodedPieces(SharedArchive::Stream& stream, const EntryPlan& plan,
                       OrderedPipeline::Sink& sink) {
  std::uint64_t copied = 0;
  for (;;) {
    const std::uint64_t room = *plan.size - copied;
    auto piece = sink.take(room < kPiece ? static_cast<std::size_t>(room) + 1 : kPiece);
    if (!piece) return {};
    auto n = stream.readFull(*piece);
    if (!n) return std::unexpected(n.error());
    if (*n > room) return lengthMismatch(plan.name);
    copied += *n;
    piece->resize(*n);
    sink.put(std::move(*piece));
    if (*n == 0) break;
  }
  if (copied != *plan.size) return lengthMismatch(plan.name);
  return {};
}

// The deflated data inflated here, whole: the CRC-32 is checked as libzip
// checks it, after the length.
Result<> inflatedWhole(SharedArchive::Stream& stream, const EntryPlan& plan,
                       OrderedPipeline::Sink& sink) {
  thread_local Piece raw;  // kept for the thread's next entry
  raw.resize(static_cast<std::size_t>(*plan.compressedSize));
  auto n = stream.readFull(raw);
  if (!n) return std::unexpected(n.error());
  if (*n != raw.size()) return zipRefusal(ZIP_ER_EOF);
  auto out = sink.take(static_cast<std::size_t>(*plan.size));
  if (!out) return {};
  const Inflated inflated = inflateWhole(raw, *out);
  if (inflated.outcome == InflateOutcome::kTooLong) return lengthMismatch(plan.name);
  if (inflated.outcome == InflateOutcome::kBadData) return badDeflateData();
  out->resize(inflated.size);
  if (crc32Of(*out) != *plan.crc) return zipRefusal(ZIP_ER_CRC);
  if (inflated.size != *plan.size) return lengthMismatch(plan.name);
  sink.put(std::move(*out));
  return {};
}

// The deflated data inflated here in pieces, each handed on as it is done.
Result<> inflatedPieces(SharedArchive::Stream& stream, const EntryPlan& plan,
                        OrderedPipeline::Sink& sink) {
  StreamInflater inflater;
  Piece raw(static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, *plan.compressedSize)));
  std::span<const char> pending;
  std::uint64_t rawLeft = *plan.compressedSize, produced = 0;
  std::uint32_t crc = 0;
  bool ended = false;
  while (!ended) {
    const std::uint64_t room = *plan.size - produced;
    // With nothing left to fill, one byte's room shows whether the stream holds more.
    auto piece =
        sink.take(room == 0 ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, room)));
    if (!piece) return {};
    std::size_t filled = 0;
    while (filled < piece->size() && !ended) {
      if (pending.empty() && rawLeft > 0) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(raw.size(), rawLeft));
        auto n = stream.readFull(std::span<char>(raw).first(want));
        if (!n) return std::unexpected(n.error());
        if (*n != want) return zipRefusal(ZIP_ER_EOF);
        rawLeft -= want;
        pending = std::span<const char>(raw).first(want);
      }
      auto step = inflater.step(pending, std::span<char>(*piece).subspan(filled));
      pending = pending.subspan(step.consumed);
      filled += step.produced;
      ended = step.ended;
      if (step.bad) return badDeflateData();
      // The data ran out before the stream's end.
      if (!ended && pending.empty() && rawLeft == 0 && step.produced == 0) return badDeflateData();
    }
    if (filled > room) return lengthMismatch(plan.name);
    crc = crc32Of(std::span<const char>(*piece).first(filled), crc);
    produced += filled;
    piece->resize(filled);
    sink.put(std::move(*piece));
  }
  if (crc != *plan.crc) return zipRefusal(ZIP_ER_CRC);
  if (produced != *plan.size) return lengthMismatch(plan.name);
  return {};
}

}  // namespace

// Reads and inflates one entry for the writer. Deflated data that is not
// encrypted is inflated here, from libzip's raw stream; anything else libzip
// decodes, refusing what it cannot.
Result<> prepareEntry(SharedArchive& archive, const EntryPlan& plan, OrderedPipeline::Sink& sink) {
  if (!supported(plan) || !plan.size) return {};  // refused by the writer before it asks
  const bool inflateHere = plan.method == ZIP_CM_DEFLATE && plan.plain && plan.compressedSize &&
                           plan.crc && !plan.mode.directory;
  auto stream = archive.open(plan.index, inflateHere ? ZIP_FL_COMPRESSED : 0);
  if (!stream) return std::unexpected(stream.error());
  sink.opened();
  if (plan.mode.directory) return {};
  if (!inflateHere) return decodedPieces(**stream, plan, sink);
  if (*plan.size <= kWholeEntry && *plan.compressedSize <= kWholeEntry) {
    return inflatedWhole(**stream, plan, sink);
  }
  return inflatedPieces(**stream, plan, sink);
}

// One thread per core, but no more than the data needs: a small archive is
// not worth the threads it would start.
std::size_t inflatingThreads(const std::vector<EntryPlan>& plans) {
  const std::uint64_t cores = std::max(1u, std::thread::hardware_concurrency());
  std::uint64_t bytes = 0;  // as recorded, so counted no further than needed
  for (const auto& plan : plans) {
    if (bytes >= cores * kWholeEntry) break;
    bytes += std::min<std::uint64_t>(plan.compressedSize.value_or(0), kWholeEntry);
  }
  return static_cast<std::size_t>(std::min(cores, bytes / kWholeEntry + 1));
}

}  // namespace zv
