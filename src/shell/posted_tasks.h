// The queue behind Window::post: tasks from any thread, run in the order
// posted on the main thread. Each window back end supplies only the way to
// wake its main loop.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace zv::shell {

class PostedTasks : public std::enable_shared_from_this<PostedTasks> {
 public:
  using Task = std::function<void()>;
  // Schedules one call of `run` on the main thread; any thread. `run` holds
  // the queue, which may outlive the window that made it.
  using Wake = std::function<void(Task run)>;

  static std::shared_ptr<PostedTasks> create(Wake wake);
  PostedTasks(const PostedTasks&) = delete;
  PostedTasks& operator=(const PostedTasks&) = delete;

  // Any thread. At most one wake-up is pending at a time: it runs every
  // task posted before it, and a task posted while they run waits for the
  // next. Does nothing after shutdown().
  void post(Task task);

  // Main thread, as the window goes: pending tasks are dropped, and none
  // runs from now on, not even the rest of a run under way.
  void shutdown();

 private:
  explicit PostedTasks(Wake wake);
  void runPending();

  Wake wake_;
  std::mutex mutex_;
  std::deque<Task> tasks_;
  bool scheduled_ = false;
  bool alive_ = true;
};

}  // namespace zv::shell
