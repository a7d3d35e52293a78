// Reading a 1 MiB status document in-process: readStatusDocument and the
// StatusReader fed in 16 KiB pieces, which keep only the members they need,
// against a DOM parse of the same bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "status/status_document.h"
#include "status/status_reader.h"
#include "status_document_maker.h"

namespace {

// A function-local static, so the document is built once, on first use. Its making stays outside
// every timed loop, and all three benchmarks read the same bytes.
const std::string& document() {
  static const std::string text = zv::bench::statusDocument(1 << 20);
  return text;
}

void BM_readStatusDocument(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto status = zv::readStatusDocument(text);
    // An error result marks the run as failed, and its timings are not reported.
    if (!status) state.SkipWithError(status.error().message.c_str());
    benchmark::DoNotOptimize(status);
  }
  // Iterations times the document size gives the bytes-per-second throughput.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["doc_bytes"] = static_cast<double>(text.size());
}

// The loop stops at the first piece for which feed returns true, or after the last piece. The
// document runs slightly over 1 MiB, so that is at least 64 pieces, the last substr cut short.
void BM_statusReaderInPieces(benchmark::State& state) {
  const std::string_view text = document();
  const std::size_t piece = 16 * 1024;
  for (auto _ : state) {
    zv::StatusReader reader;
    for (std::size_t at = 0; at < text.size() && !reader.feed(text.substr(at, piece));
         at += piece) {
    }
    // finish is called on an rvalue reader, so a fresh reader is made in each iteration.
    auto status = std::move(reader).finish();
    if (!status) state.SkipWithError(status.error().message.c_str());
    benchmark::DoNotOptimize(status);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The DOM baseline builds the whole tree, unknown members included; a parse failure throws instead
// of being reported.
void BM_nlohmannParse(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto doc = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_readStatusDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_statusReaderInPieces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_nlohmannParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
