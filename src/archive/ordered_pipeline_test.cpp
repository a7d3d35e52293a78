/*
 * The tests run a consumer loop on the test thread against workers running small prepare
 * functions. hand fills one taken piece with a string and puts it. drain reads one entry through
 * opened and next, and renders it as its pieces joined by "|", or as the error text where one
 * arrives.
 */
#include "archive/ordered_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/result_matchers.h"

namespace zv {
namespace {

using zv::testing::HasErrorMessage;

std::string text(const Piece& piece) {
  return std::string(piece.begin(), piece.end());
}

// Hands over `text` as one piece.
void hand(OrderedPipeline::Sink& sink, const std::string& s) {
  auto piece = sink.take(s.size());
  // Once the pipeline stops, take gives nothing, and the string is dropped without a put.
  if (!piece) return;
  std::copy(s.begin(), s.end(), piece->begin());
  sink.put(std::move(*piece));
}

// Every piece of entry `i`, joined with "|", or the error's text.
std::string drain(OrderedPipeline& pipeline, std::size_t i) {
  std::string out;
  if (auto r = pipeline.opened(i); !r) return "open failed: " + r.error().message;
  for (;;) {
    auto piece = pipeline.next(i);
    // What was read before the failure is kept, so the output shows where in the entry it came.
    if (!piece) return out + "failed: " + piece.error().message;
    if (!*piece) return out;
    out += text(**piece) + "|";
  }
}

TEST(OrderedPipelineTest, HandsEntriesOverInOrderWhateverOrderTheyAreReadyIn) {
  const std::size_t count = 300;
  OrderedPipeline pipeline(count, 4, 1 << 20, [](std::size_t i, OrderedPipeline::Sink& sink) {
    sink.opened();
    // Later entries are often ready before earlier ones.
    if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
    // Entry i gets i % 4 pieces; entry 6, for example, yields "6.0|6.1|".
    for (std::size_t p = 0; p < i % 4; ++p) hand(sink, std::to_string(i) + "." + std::to_string(p));
    return Result<>();
  });
  for (std::size_t i = 0; i < count; ++i) {
    std::string expected;
    for (std::size_t p = 0; p < i % 4; ++p)
      expected += std::to_string(i) + "." + std::to_string(p) + "|";
    ASSERT_EQ(drain(pipeline, i), expected) << "entry " << i;
  }
}

TEST(OrderedPipelineTest, HoldsNoMoreThanItsCapAheadOfASlowConsumer) {
  const std::size_t cap = 512 * 1024, piece = 64 * 1024;
  // Small entries and one far larger than the cap, which must still get through.
  OrderedPipeline pipeline(40, 3, cap, [&](std::size_t i, OrderedPipeline::Sink& sink) {
    sink.opened();
    // Entry 20's 50 pieces of 64 KiB come to 3.2 MiB, far over the 512 KiB cap. It only gets
    // through because the entry the consumer is on, with nothing queued, may always take a piece.
    const std::size_t pieces = i == 20 ? 50 : 3;
    for (std::size_t p = 0; p < pieces; ++p)
      hand(sink, std::string(piece, static_cast<char>('a' + i % 26)));
    return Result<>();
  });
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < 40; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::string all = drain(pipeline, i);
    bytes += all.size();
  }
  // Each piece adds its 65536 characters plus one "|": (39 × 3 + 50) pieces in all.
  EXPECT_EQ(bytes, (39 * 3 + 50) * (piece + 1));
  // The head-entry exception lets the cap be passed by one piece at most.
  EXPECT_LE(pipeline.peakHeld(), cap + piece);
  EXPECT_GT(pipeline.peakHeld(), cap / 2) << "the workers did not run ahead at all";
}

TEST(OrderedPipelineTest, AFailureReachesTheConsumerAtItsPlaceInTheEntry) {
  OrderedPipeline pipeline(4, 2, 1 << 20,
                           [](std::size_t i, OrderedPipeline::Sink& sink) -> Result<> {
                             // Entry 1 fails before opened(), so it shows as an open failure.
                             // Entry 2 fails after one piece, so it shows as a data failure.
                             if (i == 1) return fail("cannot open 1");
                             sink.opened();
                             hand(sink, "first");
                             if (i == 2) return fail("CRC error");
                             hand(sink, "second");
                             return {};
                           });
  EXPECT_EQ(drain(pipeline, 0), "first|second|");
  EXPECT_EQ(drain(pipeline, 1), "open failed: cannot open 1");
  EXPECT_EQ(drain(pipeline, 2), "first|failed: CRC error");
  EXPECT_EQ(drain(pipeline, 3), "first|second|");
}

TEST(OrderedPipelineTest, AConsumerThatStopsEarlyStopsTheWorkers) {
  std::atomic<int> prepared = 0;
  {
    // Every take allocates at least 64 KiB, above this 4096 cap, so only the head entry with
    // nothing queued ever gets room.
    OrderedPipeline pipeline(1000, 2, 4096, [&](std::size_t, OrderedPipeline::Sink& sink) {
      ++prepared;
      sink.opened();
      for (int p = 0; p < 100; ++p) hand(sink, std::string(1024, 'x'));
      return Result<>();
    });
    ASSERT_THAT(pipeline.opened(0), zv::testing::IsOk());
    ASSERT_TRUE(pipeline.next(0).has_value());
  }  // the workers wait for room that never comes until the pipeline stops them
  // The destructor's stop releases the waiting takes long before all 1000 entries are prepared.
  EXPECT_LT(prepared.load(), 1000);
}

TEST(OrderedPipelineTest, EntriesTheConsumerSkipsAreLetGo) {
  // The single worker takes one piece for entry 0, then waits. opened(1) moves the head past entry
  // 0, which frees its bytes, and the pieces put for it afterwards are discarded.
  OrderedPipeline pipeline(3, 1, 1024, [](std::size_t i, OrderedPipeline::Sink& sink) {
    sink.opened();
    for (int p = 0; p < 4; ++p) hand(sink, std::string(512, static_cast<char>('0' + i)));
    return Result<>();
  });
  // Entry 0 is left unread; its pieces must not keep entry 2 waiting for room.
  ASSERT_THAT(pipeline.opened(1), zv::testing::IsOk());
  // Four pieces of 512 characters, each followed by "|", come to 2052.
  EXPECT_EQ(drain(pipeline, 2).size(), 4 * 513u);
}

}  // namespace
}  // namespace zv
