// Version parsing and precedence: parsing never crashes; every accepted text
// is exactly the text its parts spell; precedence is a total order on what
// parses, and equality ignores build metadata.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "status/version.h"

namespace {

// Rebuilds a version's text from its parts: 1.2.3 with prerelease {"rc", 4} and build {"b7"}
// spells "1.2.3-rc.4+b7". Numeric prerelease identifiers go through to_string, so any accepted
// text whose spelling differs, such as one with leading zeros, fails the round-trip check.
std::string spell(const zv::Version& v) {
  std::string s =
      std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  for (size_t i = 0; i < v.prerelease.size(); ++i) {
    s += i == 0 ? "-" : ".";
    const auto& id = v.prerelease[i];
    s += std::holds_alternative<std::uint64_t>(id) ? std::to_string(std::get<std::uint64_t>(id))
                                                   : std::get<std::string>(id);
  }
  for (size_t i = 0; i < v.build.size(); ++i) s += (i == 0 ? "+" : ".") + v.build[i];
  return s;
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::string texts[3];
  for (auto& t : texts) t = input.ConsumeRandomLengthString(256);

  // Only the accepted texts are kept, packed at the front; `count` says how many.
  zv::Version parsed[3];
  int count = 0;
  for (const auto& t : texts) {
    auto v = zv::parseVersion(t);
    if (!v) {
      check(!v.error().message.empty());
      continue;
    }
    check(spell(*v) == t);
    parsed[count++] = *v;
  }

  for (int i = 0; i < count; ++i) {
    const zv::Version& a = parsed[i];
    check(zv::compareVersions(a, a) == 0);
    // With its build metadata stripped, a version must still be equal to itself.
    zv::Version bare = a;
    bare.build.clear();
    check(zv::versionsEqual(a, bare));
    for (int j = 0; j < count; ++j) {
      const zv::Version& b = parsed[j];
      auto ab = zv::compareVersions(a, b);
      // `0 <=> ab` reverses the order, so swapping the operands must flip less and greater and
      // keep equal.
      check(zv::compareVersions(b, a) == (0 <=> ab));
      check(zv::versionsEqual(a, b) == (ab == 0));
      // Transitivity is checked over every triple, repeats included, so with three parsed versions
      // 27 triples are tried.
      for (int k = 0; k < count; ++k) {
        auto bc = zv::compareVersions(b, parsed[k]);
        if (ab <= 0 && bc <= 0) check(zv::compareVersions(a, parsed[k]) <= 0);
      }
    }
  }
  return 0;
}
