/*
 * Drives PostedTasks through FakeMainLoop, which stores each wake-up instead of running it, so the
 * test decides when the main thread turns. The tests check that posts share one pending wake-up
 * and that a batch runs in posting order. A task posted during a run waits for the next wake-up.
 * Shutdown drops queued tasks, ignores later posts and stops a batch under way, and a pending
 * wake-up keeps the queue alive until it fires. Concurrent posters each keep their own order.
 */
#include "shell/posted_tasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zv::shell {
namespace {

// The main loop as the queue sees it: wake-ups wait until the test, standing
// for the main thread, fires them.
class FakeMainLoop {
 public:
  PostedTasks::Wake wake() {
    return [this](PostedTasks::Task run) {
      std::lock_guard lock(mutex_);
      pending_.push_back(std::move(run));
      // The high-water mark shows whether two wake-ups were ever outstanding together.
      mostPending_ = std::max(mostPending_, pending_.size());
    };
  }

  std::size_t pending() {
    std::lock_guard lock(mutex_);
    return pending_.size();
  }

  // The most wake-ups that were ever pending at once.
  std::size_t mostPending() {
    std::lock_guard lock(mutex_);
    return mostPending_;
  }

  // Runs the wake-ups pending now; those they cause wait for the next fire.
  void fire() {
    std::vector<PostedTasks::Task> runs;
    {
      std::lock_guard lock(mutex_);
      // The runs are taken under the lock but called outside it, because a run may post, and post
      // calls wake, which takes this same non-recursive mutex.
      runs.swap(pending_);
    }
    for (auto& run : runs) run();
  }

 private:
  std::mutex mutex_;
  std::vector<PostedTasks::Task> pending_;
  std::size_t mostPending_ = 0;
};

TEST(PostedTasks, RunsEachBatchInPostingOrderOnOneWakeUp) {
  FakeMainLoop loop;
  auto queue = PostedTasks::create(loop.wake());
  std::vector<int> ran;
  for (int i = 1; i <= 3; ++i) queue->post([&ran, i] { ran.push_back(i); });
  // Three posts made one wake-up: the later two found a run already scheduled.
  EXPECT_EQ(loop.pending(), 1u);
  EXPECT_TRUE(ran.empty()) << "a task ran before the main loop woke";

  loop.fire();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(loop.pending(), 0u);

  // The next post wakes the loop again.
  queue->post([&ran] { ran.push_back(4); });
  EXPECT_EQ(loop.pending(), 1u);
  loop.fire();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
  queue->shutdown();
}

TEST(PostedTasks, ATaskPostedByATaskRunsOnTheNextWakeUp) {
  FakeMainLoop loop;
  auto queue = PostedTasks::create(loop.wake());
  std::vector<int> ran;
  queue->post([&] {
    ran.push_back(1);
    // runPending cleared scheduled_ as it took the batch, so this post schedules a fresh wake-up
    // instead of joining the current run.
    queue->post([&ran] { ran.push_back(3); });
  });
  queue->post([&ran] { ran.push_back(2); });

  loop.fire();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(loop.pending(), 1u);
  loop.fire();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(loop.pending(), 0u);
  queue->shutdown();
}

TEST(PostedTasks, AfterShutdownNothingRunsAndPostsAreDropped) {
  FakeMainLoop loop;
  auto queue = PostedTasks::create(loop.wake());
  std::vector<int> ran;
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> heldByTask = held;
  // The task's capture holds the only reference to the int, so its expiry proves the dropped task
  // was destroyed.
  queue->post([&ran, held = std::move(held)] { ran.push_back(1); });
  queue->shutdown();
  EXPECT_TRUE(heldByTask.expired()) << "the dropped task still holds what it captured";

  // The wake-up from the first post still fires but finds an empty queue; after shutdown, post
  // neither queues nor wakes.
  loop.fire();
  queue->post([&ran] { ran.push_back(2); });
  EXPECT_EQ(loop.pending(), 0u);
  loop.fire();
  EXPECT_TRUE(ran.empty());
}

// The window may close from a posted task; the rest of the batch then has no
// window to run against.
TEST(PostedTasks, ShutdownByATaskEndsTheRunUnderWay) {
  FakeMainLoop loop;
  auto queue = PostedTasks::create(loop.wake());
  std::vector<int> ran;
  queue->post([&ran] { ran.push_back(1); });
  queue->post([&] {
    ran.push_back(2);
    queue->shutdown();
  });
  queue->post([&ran] { ran.push_back(3); });

  loop.fire();
  // Task 3 was in the same batch, but runPending checks alive_ before each task and stops.
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(loop.pending(), 0u);
}

TEST(PostedTasks, APendingWakeUpOutlivesTheWindowThatPosted) {
  FakeMainLoop loop;
  std::weak_ptr<PostedTasks> weak;
  bool ran = false;
  {
    auto queue = PostedTasks::create(loop.wake());
    weak = queue;
    queue->post([&ran] { ran = true; });
    queue->shutdown();
  }
  // The test's last owner is gone, yet the stored wake-up captured shared_from_this and keeps the
  // queue alive.
  EXPECT_FALSE(weak.expired()) << "the pending wake-up does not hold the queue";
  loop.fire();
  EXPECT_FALSE(ran);
  // fire destroys its taken runs on return, releasing that last reference.
  EXPECT_TRUE(weak.expired());
}

TEST(PostedTasks, PostsFromSeveralThreadsRunInEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2000;
  FakeMainLoop loop;
  auto queue = PostedTasks::create(loop.wake());
  std::vector<std::vector<int>> ran(kThreads);
  std::size_t total = 0;  // main thread only, as `ran`

  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        queue->post([&, t, i] {
          ran[t].push_back(i);
          ++total;
        });
      }
    });
  }
  // Firing while the posters still run makes posts race with runs; the deadline bounds the wait if
  // tasks go missing.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (total < std::size_t{kThreads} * kPerThread &&
         std::chrono::steady_clock::now() < deadline) {
    loop.fire();
    std::this_thread::yield();
  }
  for (auto& poster : posters) poster.join();
  // Once the posters have joined, one more fire runs whatever a timed-out loop left behind.
  loop.fire();

  // Across 8000 posts from four threads, at most one wake-up was ever pending, so scheduled_ held
  // under contention.
  EXPECT_EQ(loop.mostPending(), 1u);
  std::vector<int> inOrder(kPerThread);
  for (int i = 0; i < kPerThread; ++i) inOrder[i] = i;
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    EXPECT_EQ(ran[t], inOrder);
  }
  queue->shutdown();
}

}  // namespace
}  // namespace zv::shell
