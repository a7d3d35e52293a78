// Test helpers: what the page would make of the shell's scripts, and a
// thread-safe record that tests can wait on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zv::shell::testing {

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

template <class T>
class Record {
 public:
  void add(T item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    changed_.notify_all();
  }

  std::vector<T> items() {
    std::lock_guard lock(mutex_);
    return items_;
  }

  // Waits until `ready(items)` holds; false after a generous bound, so that
  // a fault fails the test instead of hanging it.
  bool waitUntil(const std::function<bool(const std::vector<T>&)>& ready) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return ready(items_); });
  }

  bool waitForCount(std::size_t n) {
    return waitUntil([n](const std::vector<T>& items) { return items.size() >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<T> items_;
};

}  // namespace zv::shell::testing
