// Writes a game-like folder tree for the extraction and copy benchmarks:
// about ENTRIES files in nested folders, contents a mix of random bytes and
// text so that deflate gains on part of it. The same seed gives the same tree.
//   game    sizes spread over four orders of magnitude plus four large data
//           packs; 45 % of the bytes random
//   assets  mostly files of a few KB to 60 KB, one in seventy of several MB;
//           40 % of the bytes random, the rest text
//
// usage: zv_bench_make_tree FOLDER TOTAL_MIB ENTRIES [game|assets]
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Rng {
  std::uint64_t s = 0x9e3779b97f4a7c15ull;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};

constexpr const char* kWords[] = {
    "card",   "deck",   "table",   "player", "score", "round", "trump", "suit",   "hand",
    "dealer", "shader", "texture", "sprite", "sound", "level", "menu",  "button", "font",
    "{",      "}",      "\"id\":", "0.5,",   "true,", "null,", "<node", "/>",     "\n"};

void fill(Rng& rng, std::string& out, std::size_t size, double randomShare) {
  out.clear();
  out.reserve(size);
  // 4 KiB blocks: random (already compressed media) or text (scripts, data).
  while (out.size() < size) {
    std::size_t block = std::min<std::size_t>(4096, size - out.size());
    if (rng.unit() < randomShare) {
      for (std::size_t i = 0; i < block; i += 8) {
        std::uint64_t v = rng.next();
        out.append(reinterpret_cast<const char*>(&v), std::min<std::size_t>(8, block - i));
      }
    } else {
      std::size_t end = out.size() + block;
      while (out.size() < end) {
        const char* w = kWords[rng.next() % std::size(kWords)];
        out.append(w);
        out.push_back(' ');
      }
      out.resize(end);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kind = argc == 5 ? argv[4] : "game";
  if ((argc != 4 && argc != 5) || (kind != "game" && kind != "assets")) {
    std::fprintf(stderr, "usage: %s FOLDER TOTAL_MIB ENTRIES [game|assets]\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  const double total = std::atof(argv[2]) * 1024 * 1024;
  const int entries = std::atoi(argv[3]);
  const bool assets = kind == "assets";
  Rng rng;

  // game: a fifth of the bytes sits in four data packs; the rest is spread
  // log-uniformly and scaled to the total. assets: no packs; the small
  // files keep their sizes (2 to 60 KB) and the large ones (one in seventy)
  // share what is left of the total.
  const int packs = assets ? 0 : 4;
  const double randomShare = assets ? 0.40 : 0.45;
  const int small = std::max(1, entries - packs);
  std::vector<double> weights(small);
  double sum = 0;
  for (double& w : weights) {
    w = std::exp(std::log(256.0) + rng.unit() * (std::log(4.0 * 1024 * 1024) - std::log(256.0)));
    sum += w;
  }
  double smallBytes = total * 0.8;
  if (assets) {
    double fixed = 0, large = 0;
    for (int i = 0; i < small; ++i) {
      if (i % 70 == 35) {
        weights[i] = 1 + rng.unit();
        large += weights[i];
      } else {
        weights[i] = -std::exp(std::log(2048.0) + rng.unit() * std::log(30.0));
        fixed -= weights[i];
      }
    }
    sum = large;
    smallBytes = std::max(0.0, total - fixed);
  }

  std::string data;
  auto write = [&](const std::string& path, std::size_t size, mode_t mode) {
    fill(rng, data, size, randomShare);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(data.data(), 1, data.size(), f) != data.size() ||
        std::fclose(f) != 0) {
      std::perror(path.c_str());
      std::exit(1);
    }
    ::chmod(path.c_str(), mode);
  };
  auto mkdir = [](const std::string& path) {
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
      std::perror(path.c_str());
      std::exit(1);
    }
  };

  const std::string app = root + "/Zentivarollo Game.app";
  const std::string contents = app + "/Contents";
  const std::string resources = contents + "/Resources";
  for (const auto& d : {root, app, contents, contents + "/MacOS", resources}) mkdir(d);
  write(contents + "/MacOS/Zentivarollo Game",
        static_cast<std::size_t>(total * (assets ? 0.002 : 0.01)), 0755);
  for (int p = 0; p < packs; ++p) {
    write(resources + "/data" + std::to_string(p) + ".pack",
          static_cast<std::size_t>(total * 0.19 / packs), 0644);
  }
  // About a hundred files per folder, two levels deep.
  for (int i = 0; i < small; ++i) {
    std::string dir = resources + "/assets" + std::to_string(i / 2000);
    if (i % 2000 == 0) mkdir(dir);
    dir += "/group" + std::to_string((i / 100) % 20);
    if (i % 100 == 0) mkdir(dir);
    // A negative weight is a size of its own.
    auto size =
        static_cast<std::size_t>(weights[i] < 0 ? -weights[i] : weights[i] / sum * smallBytes);
    write(dir + "/item" + std::to_string(i) + ".dat", size, 0644);
  }
  return 0;
}
