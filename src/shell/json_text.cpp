/*
 * Writes JSON as compact ASCII text with invalid UTF-8 replaced, after a recursive check that
 * refuses infinite and NaN numbers.
 */
#include "shell/json_text.h"

#include <cmath>

namespace zv::shell {

namespace {

bool allFinite(const nlohmann::json& value) {
  // Only floating values can be non-finite; integers and strings pass, and arrays and objects are
  // searched through.
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (value.is_structured()) {
    for (const auto& item : value) {
      if (!allFinite(item)) return false;
    }
  }
  return true;
}

}  // namespace

Result<std::string> toJsonText(const nlohmann::json& value) {
  if (!allFinite(value)) return fail("a number is infinite or not a number");
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string jsonString(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace zv::shell
