// An event emitter that records every event in order, for assertions.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/runtime.h"

namespace zv::testing {

struct RecordedEvent {
  std::string name;
  nlohmann::json args;
};

class RecordingEmitter : public shell::EventEmitter {
 public:
  void emit(const std::string& name, nlohmann::json args) override;

  std::vector<RecordedEvent> events() const;
  std::vector<std::string> names() const;
  // Waits until an event called `name` has been recorded, at most `timeout`.
  bool waitFor(const std::string& name,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
};

}  // namespace zv::testing
