// A list that threads add to while a test waits until it holds what the test
// expects.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace zv::testing {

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

}  // namespace zv::testing
