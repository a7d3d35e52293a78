// The event emitter of the runtime handle: a bounded queue and one forwarder
// thread that hands each event to the page in queue order.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <variant>

#include "shell/binding.h"
#include "shell/bounded_queue.h"
#include "shell/runtime.h"

namespace zv::shell {

class EventQueue final : public EventEmitter {
 public:
  // Takes each script for the page in queue order, on the forwarder thread.
  // It may wait until the page has run the script; the queue fills meanwhile.
  using Deliver = std::function<void(const std::string& script)>;

  explicit EventQueue(std::size_t capacity = kQueueCapacity);
  ~EventQueue() override;
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // Waits while the queue is full; does nothing once stopped. An argument
  // list that cannot be JSON is dropped by the forwarder with a log line.
  void emit(const std::string& name, nlohmann::json args) override;

  // The reply to page call `id`. It travels behind the events queued before
  // it, so the events a call emits reach the page before its promise settles.
  void reply(std::int64_t id, CallResult result);

  void start(Deliver deliver);
  // Ends the forwarder, joining it; queued events are dropped and waiting
  // emitters return.
  void stop();

 private:
  struct Event {
    std::string name;
    nlohmann::json args;
  };
  struct Reply {
    std::int64_t id;
    CallResult result;
  };
  using Item = std::variant<Event, Reply>;

  void forward(const Deliver& deliver);

  BoundedQueue<Item> queue_;
  std::thread forwarder_;
};

}  // namespace zv::shell
