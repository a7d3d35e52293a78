#include "update/disk_room.h"

#include <algorithm>
#include <cstdio>

namespace zv {
namespace {

struct Unit {
  double scale;
  const char* name;
};
constexpr Unit kUnits[] = {{1e12, "TB"}, {1e9, "GB"}, {1e6, "MB"}, {1e3, "KB"}};

// The largest unit that `bytes` fills at least once; none below a kilobyte.
const Unit* unitFor(std::uint64_t bytes) {
  for (const auto& u : kUnits) {
    if (static_cast<double>(bytes) >= u.scale) return &u;
  }
  return nullptr;
}

std::string inUnit(std::uint64_t bytes, const Unit* unit) {
  if (unit == nullptr) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", static_cast<double>(bytes) / unit->scale, unit->name);
  return text;
}

}  // namespace

std::string sizeText(std::uint64_t bytes) {
  return inUnit(bytes, unitFor(bytes));
}

Result<> checkRoom(std::uint64_t needed, std::uint64_t free) {
  if (needed <= free) return {};
  // One unit for both, so that the two figures compare at a glance.
  const Unit* unit = unitFor(std::max(needed, free));
  return fail("not enough disk space: " + inUnit(needed, unit) + " needed, " + inUnit(free, unit) +
              " free");
}

}  // namespace zv
