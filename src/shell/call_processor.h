// Page calls: a bounded queue of incoming calls and one processor thread that
// starts each call on a thread of its own at once, so a call that blocks
// never holds up the next.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "shell/binding.h"
#include "shell/bounded_queue.h"
#include "shell/page_runtime.h"

namespace zv::shell {

class CallProcessor {
 public:
  // Receives the outcome of each call, on the call's thread. It must stay
  // usable after stop(): calls still running then finish on their own.
  using Reply = std::function<void(std::int64_t id, CallResult result)>;

  CallProcessor(std::shared_ptr<const Binding> binding, Reply reply,
                std::size_t capacity = kQueueCapacity);
  ~CallProcessor();
  CallProcessor(const CallProcessor&) = delete;
  CallProcessor& operator=(const CallProcessor&) = delete;

  // Waits while the queue is full; does nothing once stopped.
  void submit(PageCall call);

  void start();
  // Ends the processor thread, joining it. Calls already started are not
  // waited for.
  void stop();

 private:
  void process();

  std::shared_ptr<const Binding> binding_;
  Reply reply_;
  BoundedQueue<PageCall> queue_;
  std::thread processor_;
};

}  // namespace zv::shell
