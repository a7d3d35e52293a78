#include "shell/posted_tasks.h"

#include <utility>

namespace zv::shell {

std::shared_ptr<PostedTasks> PostedTasks::create(Wake wake) {
  return std::shared_ptr<PostedTasks>(new PostedTasks(std::move(wake)));
}

PostedTasks::PostedTasks(Wake wake) : wake_(std::move(wake)) {}

void PostedTasks::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (!alive_) return;
    tasks_.push_back(std::move(task));
    if (scheduled_) return;
    scheduled_ = true;
  }
  // Outside the lock: no other post wakes the loop while `scheduled_` is
  // set, and the toolkit is not called with the queue held.
  wake_([self = shared_from_this()] { self->runPending(); });
}

void PostedTasks::shutdown() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    alive_ = false;
    dropped.swap(tasks_);
  }
  // The dropped tasks are destroyed here, outside the lock, in case what
  // they hold posts again as it goes.
}

void PostedTasks::runPending() {
  std::deque<Task> tasks;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(tasks_);
    scheduled_ = false;
  }
  for (auto& task : tasks) {
    {
      // A task may have closed and destroyed the window.
      std::lock_guard lock(mutex_);
      if (!alive_) break;
    }
    task();
  }
}

}  // namespace zv::shell
