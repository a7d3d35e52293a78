#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "platform/interrupt_cleanup.h"

namespace zv {
namespace {

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

struct InterruptCleanup::State {
  std::mutex mutex;
  std::vector<std::string> paths;
  bool stopping = false;
  sigset_t oldMask;
  std::thread watcher;

  // Waits for a signal on a thread of its own, where removing files is safe,
  // unlike in a handler.
  void watch() {
    sigset_t set = endingSignals();
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    std::lock_guard lock(mutex);
    if (stopping) return;
    for (const auto& path : paths) {
      // The program goes on writing meanwhile; a file it made in a folder
      // after that folder was listed leaves the folder behind, so the
      // removal is repeated while anything is left.
      for (int attempt = 0; attempt < 100; ++attempt) {
        auto st = entryStatus(path);
        if (!st && st.error().isNotFound()) break;
        (void)removeAll(path);
      }
    }
    // Ended by the signal itself, so that the parent sees what ended it.
    ::signal(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(signal);
  }
};

InterruptCleanup::InterruptCleanup() : state_(std::make_unique<State>()) {
  // Blocked here before the watcher starts, so that it inherits the mask and
  // the signals wait for its sigwait instead of ending the process.
  sigset_t set = endingSignals();
  pthread_sigmask(SIG_BLOCK, &set, &state_->oldMask);
  state_->watcher = std::thread([state = state_.get()] { state->watch(); });
}

InterruptCleanup::~InterruptCleanup() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  pthread_kill(state_->watcher.native_handle(), SIGHUP);
  state_->watcher.join();
  pthread_sigmask(SIG_SETMASK, &state_->oldMask, nullptr);
}

void InterruptCleanup::add(const std::string& path) {
  std::lock_guard lock(state_->mutex);
  state_->paths.push_back(path);
}

void InterruptCleanup::forget(const std::string& path) {
  std::lock_guard lock(state_->mutex);
  std::erase(state_->paths, path);
}

}  // namespace zv
