/*
 * Tests the EventQueue against a fake page whose deliver function can be held, much as a busy main
 * thread would hold the forwarder. It covers order and completeness past the capacity, the
 * dropping and logging of non-finite arguments, the empty argument list, replies queued behind
 * earlier events, and the release of a waiting emitter on stop.
 */
#include "shell/event_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "shell/log.h"
#include "support/shell_call.h"
#include "support/waitable_record.h"

namespace zv::shell {
namespace {

using nlohmann::json;
using testing::decodeShellCall;
using testing::Record;

// The page side: decodes each handed-over script. While `hold` is set it
// keeps the forwarder waiting, as a busy main thread would.
class FakePage {
 public:
  // While hold_ is set, the forwarder stays inside this call, so items pile up in the queue behind
  // it; each delivered script is decoded and recorded.
  EventQueue::Deliver deliver() {
    return [this](const std::string& script) {
      {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [&] { return !hold_; });
      }
      auto call = decodeShellCall(script);
      ASSERT_TRUE(call) << script;
      received.add(*call);
    };
  }
  void hold() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    hold_ = false;
    released_.notify_all();
  }

  Record<testing::ShellCall> received;

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool hold_ = false;
};

class LogCapture {
 public:
  // Sends log lines into a record for the test's lifetime; the destructor restores standard
  // output.
  LogCapture() {
    setLogSink([this](std::string_view line) { lines.add(std::string(line)); });
  }
  ~LogCapture() { setLogSink(nullptr); }
  Record<std::string> lines;
};

TEST(EventQueue, BurstBeyondTheQueueArrivesCompleteAndInOrder) {
  FakePage page;
  page.hold();
  EventQueue events;
  events.start(page.deliver());

  constexpr int kEvents = 250;
  std::atomic<int> emitted{0};
  std::thread emitter([&] {
    for (int i = 0; i < kEvents; ++i) {
      events.emit("tick", json::array({i}));
      ++emitted;
    }
  });
  // One event waits in the forwarder and 100 in the queue; the next emit
  // has to wait for room.
  while (emitted < 101) std::this_thread::yield();
  // Gives the emitter time to get past 101 if emit did not wait for room.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(emitted, 101);

  page.release();
  emitter.join();
  // After the release, all 250 events arrive, once each and in emission order.
  ASSERT_TRUE(page.received.waitForCount(kEvents));
  auto got = page.received.items();
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kEvents));
  for (int i = 0; i < kEvents; ++i) {
    EXPECT_EQ(got[i].function, "event");
    EXPECT_EQ(got[i].args, json::array({"tick", json::array({i})})) << "at " << i;
  }
}

TEST(EventQueue, ArgumentsThatCannotBeJsonAreDroppedAndTheNextEventGoesOn) {
  LogCapture log;
  FakePage page;
  EventQueue events;
  events.start(page.deliver());

  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  events.emit("start_download", json::array());
  // Infinity inside an object, NaN inside a nested array and minus infinity at the top of the
  // list: three of the five events are dropped and logged, and the events around them still go
  // through.
  events.emit("download_progress", json::array({{{"percent", inf}, {"size", 10}, {"total", 0}}}));
  events.emit("download_progress", json::array({json::array({1, nan})}));
  events.emit("set_version", json::array({-inf}));
  events.emit("download_progress",
              json::array({{{"percent", 24.69134}, {"size", 1234567}, {"total", 5000000}}}));

  ASSERT_TRUE(page.received.waitForCount(2));
  // Waiting for the three log lines as well makes sure the dropped events were handled before
  // stop.
  ASSERT_TRUE(log.lines.waitForCount(3));
  events.stop();
  auto got = page.received.items();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].args, json::array({"start_download", json::array()}));
  EXPECT_EQ(got[1].args[0], "download_progress");
  EXPECT_EQ(got[1].args[1][0]["size"], 1234567);
  EXPECT_DOUBLE_EQ(got[1].args[1][0]["percent"].get<double>(), 24.69134);

  auto lines = log.lines.items();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("download_progress"), std::string::npos) << lines[0];
  EXPECT_NE(lines[2].find("set_version"), std::string::npos) << lines[2];
}

TEST(EventQueue, EventWithoutArgumentsGivesAnEmptyList) {
  FakePage page;
  EventQueue events;
  events.start(page.deliver());
  events.emit("updates_done", json::array());
  // A null argument value is turned into an empty list by the forwarder.
  events.emit("pending_updates", json());
  ASSERT_TRUE(page.received.waitForCount(2));
  auto got = page.received.items();
  EXPECT_EQ(got[0].args, json::array({"updates_done", json::array()}));
  EXPECT_EQ(got[1].args, json::array({"pending_updates", json::array()}));
}

TEST(EventQueue, ReplyTravelsBehindTheEventsQueuedBeforeIt) {
  FakePage page;
  EventQueue events;
  events.start(page.deliver());
  events.emit("updates_done", json::array());
  // An empty optional settles with true and no value; an error settles with false and its message.
  events.reply(7, std::optional<json>());
  events.reply(8, fail("game not found"));
  events.reply(9, std::optional<json>("/home/p/Game.app"));
  ASSERT_TRUE(page.received.waitForCount(4));
  auto got = page.received.items();
  EXPECT_EQ(got[0].function, "event");
  EXPECT_EQ(got[1].function, "settle");
  EXPECT_EQ(got[1].args, json::array({7, true}));
  EXPECT_EQ(got[2].args, json::array({8, false, "game not found"}));
  EXPECT_EQ(got[3].args, json::array({9, true, "/home/p/Game.app"}));
}

TEST(EventQueue, StopReleasesAnEmitterWaitingForRoom) {
  FakePage page;
  page.hold();
  // Capacity 2: once three events are emitted, one sits in the held deliver and two fill the
  // queue, so the fourth emit waits.
  EventQueue events(2);
  events.start(page.deliver());
  std::atomic<int> emitted{0};
  std::thread emitter([&] {
    for (int i = 0; i < 10; ++i) {
      events.emit("tick", json::array({i}));
      ++emitted;
    }
  });
  while (emitted < 3) std::this_thread::yield();
  // Stop joins the forwarder, which cannot return while the page holds it, so stop runs on its own
  // thread and the release comes after.
  std::thread stopper([&] { events.stop(); });
  page.release();
  stopper.join();
  emitter.join();                      // returns although most events never found room
  events.emit("late", json::array());  // after the stop: returns at once
  SUCCEED();
}

}  // namespace
}  // namespace zv::shell
