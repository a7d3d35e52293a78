// What the page would make of a script the shell sends it: the shell's
// scripts call one function of the page runtime with JSON arguments.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zv::testing {

// A script of the form `window.__zentivarolloShell.<function>(<args>);`,
// whose arguments are all JSON values, decoded.
struct ShellCall {
  std::string function;
  nlohmann::json args;  // array
};

inline std::optional<ShellCall> decodeShellCall(const std::string& script) {
  const std::string prefix = "window.__zentivarolloShell.";
  if (script.rfind(prefix, 0) != 0 || !script.ends_with(");")) return std::nullopt;
  auto open = script.find('(', prefix.size());
  if (open == std::string::npos) return std::nullopt;
  std::string inner = script.substr(open + 1, script.size() - open - 3);
  auto args = nlohmann::json::parse("[" + inner + "]", nullptr, false);
  if (args.is_discarded()) return std::nullopt;
  return ShellCall{script.substr(prefix.size(), open - prefix.size()), args};
}

}  // namespace zv::testing
