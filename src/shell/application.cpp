#include "shell/application.h"

#include <cstdint>
#include <thread>
#include <utility>

#include "shell/page_runtime.h"

namespace zv::shell {

Application::Application(Config config, WindowFactory windowFactory)
    : config_(std::move(config)), windowFactory_(std::move(windowFactory)) {}

Application::~Application() {
  shutdown();
}

void Application::bind(Binding binding) {
  pendingBinding_ = std::move(binding);
}

Result<> Application::run() {
  if (auto r = start(); !r) {
    logError("start failed: " + r.error().message);
    shutdown();
    return r;
  }
  window_->run();
  shutdown();
  return {};
}

void Application::close() {
  std::lock_guard lock(channelMutex_);
  if (channel_) channel_->post([](Window& window) { window.close(); });
}

Result<> Application::start() {
  setLogLevel(config_.logLevel);

  WindowEvents events;
  events.message = [this](const std::string& text) { onMessage(text); };
  events.pageGone = [this] { onPageGone(); };
  auto window = windowFactory_(config_.window, std::move(events));
  if (!window) return std::unexpected(window.error());
  window_ = std::move(*window);
  {
    std::lock_guard lock(channelMutex_);
    channel_ = std::make_shared<PageChannel>(*window_);
  }
  window_->closeOnTerminationSignals();

  events_ = std::make_shared<EventQueue>();
  events_->start([channel = channel_](const std::string& script) { channel->handOver(script); });
  binding_ =
      std::make_shared<const Binding>(pendingBinding_ ? std::move(*pendingBinding_) : Binding());
  // Replies go through the event queue, behind the events their call emitted.
  calls_ = std::make_unique<CallProcessor>(binding_,
                                           [events = events_](std::int64_t id, CallResult result) {
                                             events->reply(id, std::move(result));
                                           });
  calls_->start();

  Runtime runtime{events_.get()};
  if (!pendingBinding_) return fail("no object bound");
  if (binding_->startHook) {
    if (auto r = binding_->startHook(runtime); !r) return r;
  }

  window_->load(startDocument(config_.firstFrame), pageContract());
  ++pageLoads_;
  return {};
}

// The page runtime, then the page functions, before the start document's
// content; then, once the content has been parsed and painted, the style
// sheet and the page script. The window runs the first two as the document
// loads, with no wait between the steps, so every page function exists before
// the page script starts and the style sheet is in place when it runs. The
// style sheet and the script, whose parsing and running take a good part of a
// second on a slow machine, wait for the first frame to be on screen.
DocumentScripts Application::pageContract() const {
  DocumentScripts scripts;
  // Calls of a page loaded afresh are numbered apart from those of the page
  // before it, whose replies may still come.
  std::int64_t firstCallId = (std::int64_t{pageLoads_} << 32) + 1;
  scripts.beforeContent.push_back(pageRuntimeScript(window_->messageTransport(), firstCallId));
  for (const auto& method : binding_->methods) {
    scripts.beforeContent.push_back(bindScript(binding_->objectName, method.name));
  }
  scripts.afterContent.push_back(afterFirstPaint(styleScript(config_.pageStyle) + "\n" +
                                                 pageScriptRunner(config_.pageScript)));
  return scripts;
}

void Application::shutdown() {
  {
    std::lock_guard lock(channelMutex_);
    if (channel_) channel_->close();
  }
  if (calls_) calls_->stop();
  if (events_) events_->stop();
}

void Application::onMessage(const std::string& text) {
  auto message = parsePageMessage(text);
  if (!message) {
    logError(message.error().message);
    return;
  }
  // The runtime's report that it is loaded needs no answer: the rest of the
  // page contract came with the document.
  if (message->kind == PageMessage::Kind::Call) calls_->submit(std::move(message->call));
  if (message->kind == PageMessage::Kind::Error) logError("page script failed: " + message->error);
}

// A page whose process ended would leave the window showing nothing for
// ever. Loaded afresh it starts its course again; calls of the lost page go
// on, and their events reach the new one. A page that ends again is given up.
void Application::onPageGone() {
  if (pageLoads_ == 1) {
    logError("the page's process ended: loading the page afresh");
    window_->load(startDocument(config_.firstFrame), pageContract());
    ++pageLoads_;
    return;
  }
  if (pageLoads_ == 2) {
    logError("the page's process ended again: going on without the page");
    ++pageLoads_;
    if (config_.withoutPage) std::thread(config_.withoutPage).detach();
  }
}

}  // namespace zv::shell
