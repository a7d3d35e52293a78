// What the shell hands to the bound object's start hook: the way back to the
// page. Free of any toolkit so that the back-end builds without one.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace zv::shell {

class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  // Queues the named event with its argument list (a JSON array, possibly
  // empty). Returns at once while the queue has room and waits while it is
  // full; nothing is dropped for lack of room. Safe from any thread.
  virtual void emit(const std::string& name, nlohmann::json args) = 0;
};

// The runtime handle. The launcher uses only its event emitter.
struct Runtime {
  EventEmitter* events = nullptr;
};

}  // namespace zv::shell
