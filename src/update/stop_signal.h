// The stop signal between a download and its progress monitor: an unbuffered
// rendezvous. The sender waits until the receiver has taken the message; the
// receiver only ever looks without waiting, or sleeps until one is offered.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zv {

class StopSignal {
 public:
  enum class Message {
    kNone,
    kDone,     // the download is stored
    kAborted,  // the download failed; the monitor ends without a word
  };

  // Offers kDone and waits until the receiver has taken it.
  void send() { offer(Message::kDone); }
  // Offers kAborted and waits until the receiver has taken it.
  void abort() { offer(Message::kAborted); }

  // Takes an offered message, or returns kNone at once.
  Message tryReceive() {
    std::lock_guard lock(mutex_);
    Message m = offered_;
    if (m != Message::kNone) {
      offered_ = Message::kNone;
      changed_.notify_all();
    }
    return m;
  }

  // Sleeps for `duration`, or less when a message is offered meanwhile. The
  // message is left for tryReceive.
  void sleepFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, duration, [this] { return offered_ != Message::kNone; });
  }

 private:
  void offer(Message m) {
    std::unique_lock lock(mutex_);
    offered_ = m;
    changed_.notify_all();
    changed_.wait(lock, [this] { return offered_ == Message::kNone; });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  Message offered_ = Message::kNone;
};

}  // namespace zv
