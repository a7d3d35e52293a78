// The benchmark's status document: three platform sections whose known
// members are small and whose unknown members (mirrors and a changelog, as a
// publisher might add) make up the size. Written piece by piece, so that a
// document of any size costs no memory to make.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zv::bench {

inline void writeStatusDocument(std::size_t targetBytes,
                                const std::function<void(std::string_view)>& out) {
  std::size_t written = 0;
  auto put = [&](std::string_view s) {
    written += s.size();
    out(s);
  };
  const char* names[] = {"Windows", "MacOSX", "Linux"};
  put("{\n");
  for (int n = 0; n < 3; ++n) {
    const std::size_t sectionEnd = targetBytes / 3 * static_cast<std::size_t>(n + 1);
    put(std::string("  \"") + names[n] + "\": {\n");
    put("    \"CurrentVersion\": \"2.14.3\",\n"
        "    \"CurrentMD5\": \"9e107d9d372bb6826bd81d3542a419d6\",\n"
        "    \"LoaderCurrentVersion\": \"1.0.7\",\n"
        "    \"LoaderDownloadFileApp\": "
        "\"https://updates.zentivarollo.com/game/Zentivarollo-2.14.3.zip\",\n"
        "    \"LoaderDownloadFileLoader\": "
        "\"https://updates.zentivarollo.com/launcher/Launcher-1.0.7.zip\",\n"
        "    \"Mirrors\": [");
    for (int i = 0; written < sectionEnd; ++i) {
      const std::string num = std::to_string(i);
      put(std::string(i == 0 ? "\n" : ",\n") + "      {\n        \"Url\": \"https://mirror" + num +
          ".zentivarollo.com/game.zip\",\n        \"Weight\": " + std::to_string(i % 7) +
          ",\n        \"Region\": \"" + (i % 2 == 0 ? "eu-west" : "us-east") +
          "\",\n        \"Active\": " + (i % 3 != 0 ? "true" : "false") +
          ",\n        \"Latency\": " + std::to_string(12 + i) + ".5e0,\n        \"Notes\": " +
          "\"Miglioramenti alla stabilit\\u00e0 e correzioni di errori nella partita a carte "
          "numero " +
          num + " \\\"con\\\" caratteri \\\\ speciali, pi\xC3\xB9 veloce\\n\"\n      }");
    }
    put("\n    ]\n  }");
    put(n < 2 ? ",\n" : "\n");
  }
  put("}\n");
}

inline std::string statusDocument(std::size_t targetBytes) {
  std::string text;
  text.reserve(targetBytes + 4096);
  writeStatusDocument(targetBytes, [&](std::string_view s) { text.append(s); });
  return text;
}

}  // namespace zv::bench
