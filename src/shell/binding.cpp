/*
 * Looks up bound methods by name and builds the text that rejects a page call. Places are built as
 * "Object.method argument N", with member parts appended for maps. describe renders the offending
 * value as its kind, or as the number as written, so a message reads like "App.Add argument 1:
 * expected a whole number, not 1.7".
 */
#include "shell/binding.h"

#include <cmath>

namespace zv::shell {

// A linear search in listing order. The pointer refers into methods and is null when no method has
// this name, which includes InitRuntime, since the start hook is never stored there.
const BoundMethod* Binding::find(std::string_view name) const {
  for (const auto& m : methods) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

namespace detail {

namespace {

// What the page sent, in words: a value's kind, and a number as written.
std::string describe(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case nlohmann::json::value_t::string:
      return "a string";
    case nlohmann::json::value_t::array:
      return "an array";
    case nlohmann::json::value_t::object:
      return "an object";
    case nlohmann::json::value_t::number_float:
      // JSON has no text for these; the page cannot send them, a caller can.
      if (!std::isfinite(value.get<double>())) return value.get<double>() > 0 ? "inf" : "-inf";
      // Floats keep their written form, so 1.7 reads "1.7" and 2147483648.0 keeps its ".0".
      return value.dump();
    default:
      return value.dump();
  }
}

}  // namespace

std::unexpected<Error> wrongKind(const std::string& where, std::string_view expected,
                                 const nlohmann::json& value) {
  return fail(where + ": expected " + std::string(expected) + ", not " + describe(value));
}

std::unexpected<Error> notWhole(const std::string& where, const nlohmann::json& value) {
  return fail(where + ": expected a whole number, not " + describe(value));
}

std::unexpected<Error> outOfRange(const std::string& where, const nlohmann::json& value,
                                  const std::string& lowest, const std::string& highest) {
  return fail(where + ": " + describe(value) + " is outside " + lowest + " to " + highest);
}

std::unexpected<Error> tooLarge(const std::string& where, const nlohmann::json& value) {
  return fail(where + ": " + describe(value) + " is too large");
}

std::unexpected<Error> wrongArgumentCount(std::string_view object, std::string_view method,
                                          std::size_t expected, const nlohmann::json& args) {
  std::string name = std::string(object) + "." + std::string(method);
  // A non-array such as an object has no count to report, so it gets its own message.
  if (!args.is_array()) return fail(name + " takes its arguments as an array");
  return fail(name + " takes " + std::to_string(expected) + " arguments, not " +
              std::to_string(args.size()));
}

std::string argumentPlace(std::string_view object, std::string_view method, std::size_t index) {
  // The index is zero-based, so index 0 reads as "argument 1".
  return std::string(object) + "." + std::string(method) + " argument " + std::to_string(index + 1);
}

std::string memberPlace(const std::string& where, std::string_view key) {
  return where + ", member " + quoted(key);
}

}  // namespace detail

}  // namespace zv::shell
