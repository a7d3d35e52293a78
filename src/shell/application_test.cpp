#include "shell/application.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/page_runtime.h"
#include "support/shell_call.h"
#include "support/waitable_record.h"

#include "support/result_matchers.h"

namespace zv::shell {
namespace {

using nlohmann::json;
using testing::decodeShellCall;
using testing::HasErrorMessage;
using testing::Record;

constexpr char kFakeTransport[] = "function (text) { fakeWindow.receive(text); }";

// A window without a toolkit: its loop runs posted tasks, and its page runs
// the scripts it is loaded with as a document would (the page runtime sends
// its ready report) and records everything else it is given.
class FakeWindow final : public Window {
 public:
  FakeWindow(WindowEvents events, Record<std::string>& journal)
      : events_(std::move(events)), journal_(journal) {
    journal_.add("window");
  }

  std::string messageTransport() const override { return kFakeTransport; }

  void load(std::string_view html, const DocumentScripts& scripts) override {
    journal_.add("load");
    document = std::string(html);
    post([this, scripts] {
      for (const auto& script : scripts.beforeContent) {
        journal_.add("before content");
        evaluate(script, nullptr);
      }
      for (const auto& script : scripts.afterContent) {
        journal_.add("after content");
        evaluate(script, nullptr);
      }
    });
  }

  void evaluate(const std::string& script, std::function<void()> done) override {
    if (script.starts_with(pageRuntimeScript(kFakeTransport).substr(0, 40))) {
      journal_.add("runtime");
      runtimes.push_back(script);
      sendFromPage(R"({"kind":"ready"})");
    } else if (auto call = decodeShellCall(script)) {
      if (call->function == "bind") {
        journal_.add("bind " + call->args[0].get<std::string>() + "." +
                     call->args[1].get<std::string>());
      } else {
        toPage.add(*call);
      }
    } else {
      pageStart = script;
      journal_.add("page start");
    }
    if (!done) return;
    if (holding_) {
      held_.push_back(std::move(done));
    } else {
      post(std::move(done));
    }
  }

  // Any thread: from now on the page runs no script to its end, as a page
  // that is busy or stuck, until releaseHeld.
  void holdScripts() {
    post([this] { holding_ = true; });
  }
  void releaseHeld() {
    post([this] {
      holding_ = false;
      for (auto& done : held_) done();
      held_.clear();
    });
  }

  void closeOnTerminationSignals() override { journal_.add("signals"); }

  void run() override {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        posted_.wait(lock, [&] { return closed_ || !tasks_.empty(); });
        if (closed_) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  void close() override {
    std::lock_guard lock(mutex_);
    closed_ = true;
    posted_.notify_all();
  }

  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    posted_.notify_all();
  }

  // Any thread: the page posts a message.
  void sendFromPage(std::string message) {
    post([this, message] { events_.message(message); });
  }

  // Any thread: the engine's process that runs the page ends.
  void endPageProcess() {
    post([this] { events_.pageGone(); });
  }

  std::string document;
  std::string pageStart;              // the style sheet and the page script, after the first paint
  std::vector<std::string> runtimes;  // loop thread only
  Record<testing::ShellCall> toPage;

 private:
  WindowEvents events_;
  Record<std::string>& journal_;
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
  bool closed_ = false;
  // Loop thread only.
  bool holding_ = false;
  std::vector<std::function<void()>> held_;
};

struct Backend {
  Result<> InitRuntime(Runtime runtime) {
    journal->add("InitRuntime");
    this->runtime = runtime;
    return hookResult;
  }
  Result<std::string> Progress() {
    for (int i = 1; i <= 3; ++i) runtime.events->emit("step", json::array({i}));
    return std::string("done");
  }
  Result<> Block() {
    // Nothing of this object is touched once the test may let it go.
    auto released = release.get_future();
    started.set_value();
    released.wait();
    return {};
  }

  Record<std::string>* journal = nullptr;
  Runtime runtime;
  Result<> hookResult;
  std::promise<void> started;
  std::promise<void> release;
};

class ApplicationTest : public ::testing::Test {
 protected:
  ApplicationTest() {
    backend_.journal = &journal_;
    Config config;
    config.window.title = "Test";
    config.pageScript = "/* the page */ start();";
    config.firstFrame = R"(<p id="frame">Primo</p>)";
    config.pageStyle = "#app { color: red; }";
    config.withoutPage = [this] { journal_.add("without page"); };
    app_ = std::make_unique<Application>(
        config,
        [this](const WindowConfig& c, WindowEvents events) -> Result<std::unique_ptr<Window>> {
          windowConfig_ = c;
          auto w = std::make_unique<FakeWindow>(std::move(events), journal_);
          window_ = w.get();
          return w;
        });
    setLogSink([this](std::string_view line) { log_.add(std::string(line)); });
  }
  ~ApplicationTest() override { setLogSink(nullptr); }

  void bindBackend() {
    app_->bind(bindObject("App", backend_, method<"Progress">(&Backend::Progress),
                          method<"InitRuntime">(&Backend::InitRuntime),
                          method<"Block">(&Backend::Block)));
  }

  void startRunning() {
    running_ = std::async(std::launch::async, [this] { return app_->run(); });
    ASSERT_TRUE(
        journal_.waitUntil([](const auto& j) { return !j.empty() && j.back() == "page start"; }));
  }

  Record<std::string> journal_;
  Record<std::string> log_;
  Backend backend_;
  WindowConfig windowConfig_;
  FakeWindow* window_ = nullptr;
  std::unique_ptr<Application> app_;
  std::future<Result<>> running_;
};

TEST_F(ApplicationTest, StartsInOrderAndLoadsThePageContractWithTheDocument) {
  bindBackend();
  startRunning();
  // The runtime and the page functions before the document's content, the
  // style sheet and the page script after it; all in the one load.
  EXPECT_EQ(
      journal_.items(),
      (std::vector<std::string>{"window", "signals", "InitRuntime", "load", "before content",
                                "runtime", "before content", "bind App.Progress", "before content",
                                "bind App.Block", "after content", "page start"}));
  EXPECT_EQ(windowConfig_.title, "Test");
  EXPECT_NE(window_->document.find("<!DOCTYPE html>"), std::string::npos);
  EXPECT_NE(window_->document.find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(window_->document.find("<meta charset=\"UTF-8\">"), std::string::npos);
  EXPECT_NE(window_->document.find("<div id=\"app\"></div><p id=\"frame\">Primo</p></body>"),
            std::string::npos)
      << "the first frame follows the element the page mounts on";
  // The style sheet, then the page script, together in the one start.
  auto style = window_->pageStart.find(R"(#app { color: red; })");
  auto page = window_->pageStart.find(R"(/* the page */ start();)");
  EXPECT_NE(style, std::string::npos);
  EXPECT_NE(page, std::string::npos);
  EXPECT_LT(style, page);
  ASSERT_NE(backend_.runtime.events, nullptr);

  app_->close();
  auto result = running_.get();
  EXPECT_OK(result);
}

TEST_F(ApplicationTest, APageWhoseProcessEndsIsLoadedAfreshOnceAndThenGivenUp) {
  bindBackend();
  startRunning();
  auto contract = journal_.items();
  contract.erase(contract.begin(), std::find(contract.begin(), contract.end(), "load"));

  window_->endPageProcess();
  ASSERT_TRUE(journal_.waitUntil(
      [&](const auto& j) { return j.size() >= 2 * contract.size() && j.back() == "page start"; }));
  auto items = journal_.items();
  EXPECT_EQ(std::vector<std::string>(items.end() - static_cast<long>(contract.size()), items.end()),
            contract)
      << "the whole page contract comes with the second load";

  window_->endPageProcess();
  ASSERT_TRUE(journal_.waitUntil([](const auto& j) { return j.back() == "without page"; }));
  window_->endPageProcess();
  // A task posted behind the third end runs once the loop has handled it.
  std::promise<std::vector<std::string>> runtimes;
  window_->post([&] { runtimes.set_value(window_->runtimes); });
  auto scripts = runtimes.get_future().get();
  items = journal_.items();
  EXPECT_EQ(std::count(items.begin(), items.end(), "load"), 2);
  EXPECT_EQ(std::count(items.begin(), items.end(), "without page"), 1);

  // The calls of the second page are numbered apart from the first's.
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_NE(scripts[0], scripts[1]);

  app_->close();
  EXPECT_OK(running_.get());
}

TEST_F(ApplicationTest, CallEventsReachThePageBeforeItsReply) {
  bindBackend();
  startRunning();
  window_->sendFromPage(R"({"kind":"call","id":4,"object":"App","method":"Progress","args":[]})");
  window_->sendFromPage(R"({"kind":"call","id":5,"object":"App","method":"Progress","args":[1]})");
  ASSERT_TRUE(window_->toPage.waitForCount(5));
  auto got = window_->toPage.items();
  // Each call runs on a thread of its own, so the rejected one may overtake;
  // the order of the other's events and reply is fixed.
  std::vector<json> progress;
  for (const auto& call : got) {
    if (call.function == "settle" && call.args[0] == 5) {
      EXPECT_EQ(call.args, json::parse(R"([5,false,"App.Progress takes 0 arguments, not 1"])"));
    } else {
      progress.push_back(json::array({call.function, call.args}));
    }
  }
  EXPECT_EQ(progress, (std::vector<json>{json::parse(R"(["event",["step",[1]]])"),
                                         json::parse(R"(["event",["step",[2]]])"),
                                         json::parse(R"(["event",["step",[3]]])"),
                                         json::parse(R"(["settle",[4,true,"done"]])")}));
  app_->close();
  EXPECT_TRUE(running_.get());
}

// While the page has not run an event's script it is handed no other, so a
// busy or stuck page leaves the events in the shell's bounded queue (and then
// its emitters waiting) instead of piling them up in the engine.
TEST_F(ApplicationTest, APageThatHasNotRunAnEventIsHandedNoOther) {
  bindBackend();
  startRunning();
  window_->holdScripts();
  window_->sendFromPage(R"({"kind":"call","id":4,"object":"App","method":"Progress","args":[]})");
  ASSERT_TRUE(window_->toPage.waitForCount(1));
  // Given the time to hand over the other two events and the reply, it must not.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(window_->toPage.items().size(), 1u);

  window_->releaseHeld();
  ASSERT_TRUE(window_->toPage.waitForCount(4));
  std::vector<std::string> functions;
  for (const auto& call : window_->toPage.items()) functions.push_back(call.function);
  EXPECT_EQ(functions, (std::vector<std::string>{"event", "event", "event", "settle"}));
  app_->close();
  EXPECT_TRUE(running_.get());
}

// A start hook of the wrong shape does not compile; what is left to fail at
// run time is a shell started with no object bound.
TEST_F(ApplicationTest, NoBoundObjectStopsTheStart) {
  auto result = app_->run();  // returns without a window loop
  ASSERT_THAT(result, HasErrorMessage("no object bound"));
  auto lines = log_.items();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(result.error().message), std::string::npos) << lines[0];
  EXPECT_EQ(journal_.items(), (std::vector<std::string>{"window", "signals"}));
}

TEST_F(ApplicationTest, FailingStartHookStopsTheStart) {
  backend_.hookResult = fail("no room for the runtime");
  bindBackend();
  auto result = app_->run();
  ASSERT_THAT(result, HasErrorMessage("no room for the runtime"));
  ASSERT_EQ(log_.items().size(), 1u);
  EXPECT_EQ(journal_.items(), (std::vector<std::string>{"window", "signals", "InitRuntime"}));
}

TEST_F(ApplicationTest, ClosingDoesNotWaitForABlockedCall) {
  bindBackend();
  startRunning();
  window_->sendFromPage(R"({"kind":"call","id":1,"object":"App","method":"Block","args":[]})");
  backend_.started.get_future().wait();
  app_->close();
  EXPECT_TRUE(running_.get());
  app_.reset();
  // The call finishes after the shell is gone; its reply goes nowhere.
  backend_.release.set_value();
}

TEST_F(ApplicationTest, MalformedPageMessagesAreLoggedAndIgnored) {
  bindBackend();
  startRunning();
  window_->sendFromPage("{not json");
  ASSERT_TRUE(log_.waitForCount(1));
  window_->sendFromPage(R"({"kind":"call","id":2,"object":"App","method":"Progress","args":[]})");
  EXPECT_TRUE(window_->toPage.waitForCount(4));
  app_->close();
  EXPECT_TRUE(running_.get());
}

}  // namespace
}  // namespace zv::shell
