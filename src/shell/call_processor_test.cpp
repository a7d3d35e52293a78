/*
 * Tests that a CallProcessor runs page calls against a Binding of one Backend object. It checks
 * argument counts and object and method names before it runs anything, and it hands each result to
 * a reply callback together with the call's id. The fixture binds five methods, starts the
 * processor in SetUp and stops it in TearDown. Tests submit calls through call() and wait by id
 * through replyTo(), which searches the record that the callback fills.
 */
#include "shell/call_processor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "support/result_matchers.h"
#include "support/waitable_record.h"

namespace zv::shell {
namespace {

using nlohmann::json;
using testing::HasErrorMessage;
using testing::Record;

// A back-end whose Block() waits until the test lets it go.
struct Backend {
  // Signals blockStarted so the test knows the call is running, then holds its thread until
  // release is set; tests use it to keep one call busy.
  Result<> Block() {
    // Nothing of this object is touched once the test may let it go.
    auto released = release.get_future();
    blockStarted.set_value();
    released.wait();
    return {};
  }
  Result<std::string> Quick() { return std::string("quick"); }
  Result<std::string> Echo(std::string text, int times) {
    ++echoRuns;
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  }
  Result<> Fails() { return fail("mkdir /Applications/Zentivarollo.app: Permission denied"); }
  Result<> Odd() { return fail("quote \" backslash \\ newline \n and \xc3\xa8"); }

  std::promise<void> blockStarted;
  std::promise<void> release;
  // Atomic because Echo runs on the processor's thread while the test reads the count.
  std::atomic<int> echoRuns{0};
};

struct Reply {
  std::int64_t id;
  CallResult result;
};

class CallProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto binding = bindObject("App", backend_, method<"Block">(&Backend::Block),
                              method<"Quick">(&Backend::Quick), method<"Echo">(&Backend::Echo),
                              method<"Fails">(&Backend::Fails), method<"Odd">(&Backend::Odd));
    processor_ =
        std::make_unique<CallProcessor>(std::make_shared<const Binding>(std::move(binding)),
                                        [replies = replies_](std::int64_t id, CallResult r) {
                                          replies->add({id, std::move(r)});
                                        });
    processor_->start();
  }

  void TearDown() override { processor_->stop(); }

  void call(std::int64_t id, std::string method, json args = json::array()) {
    processor_->submit(PageCall{id, "App", std::move(method), std::move(args)});
  }

  CallResult replyTo(std::int64_t id) {
    // Stays the answer if the wait ends without a reply for this id.
    CallResult found = fail("no reply");
    replies_->waitUntil([&](const std::vector<Reply>& all) {
      for (const auto& r : all) {
        if (r.id == id) {
          found = r.result;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  Backend backend_;
  std::shared_ptr<Record<Reply>> replies_ = std::make_shared<Record<Reply>>();
  std::unique_ptr<CallProcessor> processor_;
};

TEST_F(CallProcessorTest, SecondCallRunsWhileTheFirstIsBlocked) {
  call(1, "Block");
  backend_.blockStarted.get_future().wait();
  call(2, "Quick");
  auto quick = replyTo(2);
  ASSERT_TRUE(quick && quick->has_value());
  EXPECT_EQ(**quick, "quick");
  // Only reply 2 is in the record while call 1 is still held.
  EXPECT_EQ(replies_->items().size(), 1u) << "the blocked call must not have replied";

  backend_.release.set_value();
  auto blocked = replyTo(1);
  ASSERT_OK(blocked);
  // Block returns an empty Result, so its reply succeeds with no value.
  EXPECT_FALSE(blocked->has_value());
}

TEST_F(CallProcessorTest, WrongNumberOfArgumentsIsRejectedWithoutRunning) {
  // Zero, one and three arguments against Echo's two. Each case takes the next id, 10 to 12, and
  // the valid call then uses 13.
  const json cases[] = {json::array(), json::array({"a"}), json::array({"a", 2, 3})};
  std::int64_t id = 10;
  for (const auto& args : cases) {
    SCOPED_TRACE(args.dump());
    call(id, "Echo", args);
    auto r = replyTo(id++);
    ASSERT_THAT(r,
                HasErrorMessage("App.Echo takes 2 arguments, not " + std::to_string(args.size())));
  }
  // No rejected call reached the back end.
  EXPECT_EQ(backend_.echoRuns, 0);

  call(id, "Echo", json::array({"ab", 3}));
  auto r = replyTo(id);
  ASSERT_TRUE(r && r->has_value());
  EXPECT_EQ(**r, "ababab");
  EXPECT_EQ(backend_.echoRuns, 1);
}

TEST_F(CallProcessorTest, ErrorTextReachesThePageUnchanged) {
  call(1, "Fails");
  call(2, "Odd");
  auto fails = replyTo(1);
  ASSERT_THAT(fails, HasErrorMessage("mkdir /Applications/Zentivarollo.app: Permission denied"));
  auto odd = replyTo(2);
  // Quotes, backslashes, a newline and bytes outside ASCII must come back exactly as the back end
  // wrote them.
  ASSERT_THAT(odd, HasErrorMessage("quote \" backslash \\ newline \n and \xc3\xa8"));
}

TEST_F(CallProcessorTest, UnknownMethodsAndObjectsAreRejected) {
  call(1, "InitRuntime");
  // An unknown object gives the same message form as an unknown method.
  processor_->submit(PageCall{2, "Other", "Quick", json::array()});
  auto hook = replyTo(1);
  ASSERT_THAT(hook, HasErrorMessage("App.InitRuntime is not a bound method"));
  auto other = replyTo(2);
  ASSERT_THAT(other, HasErrorMessage("Other.Quick is not a bound method"));
}

TEST(CallProcessor, StopDoesNotWaitForRunningCalls) {
  auto backend = std::make_shared<Backend>();
  auto binding = bindObject("App", *backend, method<"Block">(&Backend::Block));
  auto replies = std::make_shared<Record<Reply>>();
  {
    // A processor of its own, in an inner scope, so it is destroyed while the call is still
    // blocked; the shared_ptr keeps the Backend alive past that point.
    CallProcessor processor(std::make_shared<const Binding>(std::move(binding)),
                            [replies](std::int64_t id, CallResult r) {
                              replies->add({id, std::move(r)});
                            });
    processor.start();
    processor.submit(PageCall{1, "App", "Block", json::array()});
    backend->blockStarted.get_future().wait();
    processor.stop();
  }
  // The call outlives its processor and still finishes on its own.
  backend->release.set_value();
  // The reply still arrives, because the callback kept its own reference to the record.
  EXPECT_TRUE(replies->waitForCount(1));
}

}  // namespace
}  // namespace zv::shell
