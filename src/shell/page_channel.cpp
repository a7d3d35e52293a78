#include "shell/page_channel.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace zv::shell {

struct PageChannel::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool closed = false;
  Window* window;
};

PageChannel::PageChannel(Window& window) : state_(std::make_shared<State>()) {
  state_->window = &window;
}

bool PageChannel::post(std::function<void(Window&)> task) {
  std::lock_guard lock(state_->mutex);
  if (state_->closed) return false;
  state_->window->post([state = state_, task = std::move(task)] {
    Window* window;
    {
      std::lock_guard lock(state->mutex);
      if (state->closed) return;
      window = state->window;
    }
    // close() runs on this same thread, so the window stays valid here.
    task(*window);
  });
  return true;
}

bool PageChannel::handOver(const std::string& script) {
  auto done = std::make_shared<bool>(false);  // guarded by the state's mutex
  // Done once the page has run it, not once the engine has taken it: a page
  // that is busy or stuck would otherwise let the engine queue every later
  // event (a download's progress comes each second) without end. So the
  // sender's bounded queue is the only one that fills.
  bool posted = post([state = state_, script, done](Window& window) {
    window.evaluate(script, [state, done] {
      std::lock_guard lock(state->mutex);
      *done = true;
      state->changed.notify_all();
    });
  });
  if (!posted) return false;
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return *done || state_->closed; });
  return *done;
}

void PageChannel::close() {
  std::lock_guard lock(state_->mutex);
  state_->closed = true;
  state_->changed.notify_all();
}

}  // namespace zv::shell
