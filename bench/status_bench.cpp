// Reading a 1 MiB status document: readStatusDocument, which keeps only the
// members it needs, against a DOM parse of the same bytes.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "status/status_document.h"

namespace {

// Three platform sections whose known members are small and whose unknown
// members (release notes, mirrors, a changelog) make up the megabyte.
std::string statusDocument(std::size_t targetBytes) {
  using nlohmann::json;
  json doc = json::object();
  const std::size_t perSection = targetBytes / 3;
  for (const char* name : {"Windows", "MacOSX", "Linux"}) {
    json section = {
        {"CurrentVersion", "2.14.3"},
        {"CurrentMD5", "9e107d9d372bb6826bd81d3542a419d6"},
        {"LoaderCurrentVersion", "1.0.7"},
        {"LoaderDownloadFileApp", "https://updates.zentivarollo.com/game/Zentivarollo-2.14.3.zip"},
        {"LoaderDownloadFileLoader", "https://updates.zentivarollo.com/launcher/Launcher-1.0.7.zip"},
    };
    json mirrors = json::array();
    json changelog = json::array();
    std::size_t size = section.dump().size();
    for (int i = 0; size < perSection; ++i) {
      json mirror = {{"Url", "https://mirror" + std::to_string(i) + ".zentivarollo.com/game.zip"},
                     {"Weight", i % 7},
                     {"Region", i % 2 == 0 ? "eu-west" : "us-east"},
                     {"Active", i % 3 != 0},
                     {"Latency", 12.5 + i}};
      json entry = {{"Version", "2." + std::to_string(i % 15) + "." + std::to_string(i)},
                    {"Notes", "Miglioramenti alla stabilit\u00e0 e correzioni di errori nella partita "
                              "a carte numero " +
                                  std::to_string(i) + " \"con\" caratteri \\ speciali\n"}};
      size += mirror.dump().size() + entry.dump().size() + 2;
      mirrors.push_back(std::move(mirror));
      changelog.push_back(std::move(entry));
    }
    section["Mirrors"] = std::move(mirrors);
    section["Changelog"] = std::move(changelog);
    doc[name] = std::move(section);
  }
  return doc.dump(2);
}

const std::string& document() {
  static const std::string text = statusDocument(1 << 20);
  return text;
}

void BM_readStatusDocument(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto status = zv::readStatusDocument(text);
    if (!status) state.SkipWithError(status.error().message.c_str());
    benchmark::DoNotOptimize(status);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["doc_bytes"] = static_cast<double>(text.size());
}

void BM_nlohmannParse(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto doc = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_readStatusDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_nlohmannParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
