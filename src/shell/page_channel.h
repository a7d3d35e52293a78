// The way from any thread to the page: scripts are posted to the main
// thread, and the sender waits until the page has run them. Closing the
// channel wakes every waiter and cuts it from the window for good, so threads
// that outlive the window can keep using it harmlessly.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/window.h"

namespace zv::shell {

class PageChannel {
 public:
  explicit PageChannel(Window& window);

  // Runs `task` with the window on the main thread, unless the channel is
  // closed by then. False when it was closed already.
  bool post(std::function<void(Window&)> task);
  // Returns once the page has run `script`, or false once closed.
  bool handOver(const std::string& script);

  // Main thread. After this the window is not touched again.
  void close();

 private:
  struct State;

  std::shared_ptr<State> state_;
};

}  // namespace zv::shell
