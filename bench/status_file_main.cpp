// Two helpers of the status benchmark.
//
//   zv_bench_status_file make FILE MIB [TAIL_MIB]  writes the bench document of about
//       MIB MiB, then TAIL_MIB MiB of spaces after it
//   zv_bench_status_file nlohmann FILE  parses FILE into nlohmann's DOM and prints
//       the MacOSX CurrentVersion: the peer of `zentivarollo-tool status FILE`
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "status_document_maker.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "make" && (argc == 4 || argc == 5)) {
    std::FILE* f = std::fopen(argv[2], "wb");
    if (f == nullptr) return 1;
    zv::bench::writeStatusDocument(
        std::strtoull(argv[3], nullptr, 10) << 20,
        [f](std::string_view s) { std::fwrite(s.data(), 1, s.size(), f); });
    const std::string spaces(1 << 20, ' ');
    for (unsigned long long i = argc == 5 ? std::strtoull(argv[4], nullptr, 10) : 0; i > 0; --i) {
      std::fwrite(spaces.data(), 1, spaces.size(), f);
    }
    return std::fclose(f) == 0 ? 0 : 1;
  }
  if (mode == "nlohmann" && argc == 3) {
    std::ifstream in(argv[2], std::ios::binary);
    auto doc =
        nlohmann::json::parse(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::printf("%s\n", doc["MacOSX"]["CurrentVersion"].get<std::string>().c_str());
    return 0;
  }
  std::fprintf(stderr, "usage: %s make FILE MIB [TAIL_MIB] | nlohmann FILE\n", argv[0]);
  return 2;
}
