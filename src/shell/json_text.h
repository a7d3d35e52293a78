// JSON text for the page: ASCII only, so that it can stand inside a script
// as it is, and refused for numbers JSON cannot hold.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "base/error.h"

namespace zv::shell {

// Fails when a number anywhere inside is infinite or not a number; JSON has
// no such values and the writer would silently put null in their place.
Result<std::string> toJsonText(const nlohmann::json& value);

// A text as a JSON string literal. Bytes that are not UTF-8 become U+FFFD.
std::string jsonString(const std::string& text);

}  // namespace zv::shell
