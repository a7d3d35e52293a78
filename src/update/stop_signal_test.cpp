#include "update/stop_signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace zv {
namespace {

TEST(StopSignal, SendWaitsUntilTheReceiverHasTakenTheMessage) {
  StopSignal stop;
  EXPECT_EQ(stop.tryReceive(), StopSignal::Message::kNone);  // never waits

  std::atomic<bool> returned = false;
  std::thread sender([&] {
    stop.send();
    returned = true;
  });
  // The sleep ends early once a message is offered; it is not taken by it.
  stop.sleepFor(std::chrono::seconds(30));
  EXPECT_FALSE(returned);
  EXPECT_EQ(stop.tryReceive(), StopSignal::Message::kDone);
  sender.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(stop.tryReceive(), StopSignal::Message::kNone);

  std::thread aborter([&] { stop.abort(); });
  stop.sleepFor(std::chrono::seconds(30));
  EXPECT_EQ(stop.tryReceive(), StopSignal::Message::kAborted);
  aborter.join();
}

}  // namespace
}  // namespace zv
