// The shell application: one window showing the page, one bound back-end
// object, its event queue and call processor. run() holds the start
// sequence, the window loop and the shutdown.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"
#include "shell/binding.h"
#include "shell/call_processor.h"
#include "shell/event_queue.h"
#include "shell/log.h"
#include "shell/page_channel.h"
#include "shell/window.h"

namespace zv::shell {

struct Config {
  WindowConfig window;
  std::string pageScript;
  std::string pageStyle;
  // The page's first frame as plain markup, put into the start document.
  std::string firstFrame;
  LogLevel logLevel = LogLevel::Error;
  // When the page's process ends, the page is loaded afresh, once; should it
  // end again, this runs on a thread of its own in place of what the page
  // would have done.
  std::function<void()> withoutPage;
};

class Application {
 public:
  Application(Config config, WindowFactory windowFactory);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The one bound object; without it the start fails inside run().
  void bind(Binding binding);

  // Starts the shell, runs the window loop until the window closes, then
  // stops the call processor and the event forwarder. A failed start is
  // logged and returned.
  Result<> run();

  // Any thread: closes the window, which ends run().
  void close();

 private:
  Result<> start();
  void shutdown();
  DocumentScripts pageContract() const;
  void onMessage(const std::string& text);
  void onPageGone();

  Config config_;
  WindowFactory windowFactory_;
  std::optional<Binding> pendingBinding_;
  std::shared_ptr<const Binding> binding_;

  std::unique_ptr<Window> window_;
  std::mutex channelMutex_;
  std::shared_ptr<PageChannel> channel_;
  std::shared_ptr<EventQueue> events_;
  std::unique_ptr<CallProcessor> calls_;
  // Main thread only.
  int pageLoads_ = 0;
};

}  // namespace zv::shell
