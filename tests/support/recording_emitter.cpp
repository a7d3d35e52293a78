/*
 * Records events in memory under a mutex. Each `emit` appends one event and wakes every waiter.
 * `waitFor` rescans the whole list on each wakeup, so an event recorded before the wait began also
 * satisfies it.
 */
#include "support/recording_emitter.h"

#include <algorithm>

namespace zv::testing {

void RecordingEmitter::emit(const std::string& name, nlohmann::json args) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back({name, std::move(args)});
  }
  // Notified after the lock is released, so woken waiters do not block on it at once.
  changed_.notify_all();
}

std::vector<RecordedEvent> RecordingEmitter::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> RecordingEmitter::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& e : events_) out.push_back(e.name);
  return out;
}

bool RecordingEmitter::waitFor(const std::string& name, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    return std::any_of(events_.begin(), events_.end(),
                       [&](const RecordedEvent& e) { return e.name == name; });
  });
}

}  // namespace zv::testing
