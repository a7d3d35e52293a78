// The shell with its WebKitGTK back end and a page of the test's own: the
// page runtime in a real web view, calls and events both ways, the load
// order, and SIGTERM.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "launcher_process.h"
#include "shell/application.h"

namespace zv::shell {
namespace {

using nlohmann::json;

// Reports what the page saw through Report() and then ends the shell the way
// the test asks.
struct Backend {
  Result<> InitRuntime(Runtime r) {
    runtime = r;
    return {};
  }
  Result<std::string> Greet(std::string name) { return "ciao " + name; }
  Result<> Fails() { return fail("open /nowhere/Game.app: No such file or directory"); }
  Result<> Burst(int count) {
    for (int i = 0; i < count; ++i) {
      if (i == count / 2) {
        runtime.events->emit("bad",
                             json::array({{{"percent", std::numeric_limits<double>::infinity()}}}));
        runtime.events->emit("pulse", json::array());
      }
      runtime.events->emit("tick", json::array({i}));
    }
    return {};
  }
  Result<> Report(std::string text) {
    report = json::parse(text, nullptr, false);
    end();
    return {};
  }

  Runtime runtime;
  json report;
  std::function<void()> end;
};

constexpr char kPage[] = R"js((function () {
  var z = window.zentivarollo;
  var out = {};
  out.functions = Object.keys(z.App).sort();
  out.hook = typeof z.App.InitRuntime;
  out.lang = document.documentElement.lang;
  out.charset = document.characterSet;
  out.app = document.body.innerHTML.trim();
  out.styled = getComputedStyle(document.getElementById('app')).getPropertyValue('order');
  var ticks = [], again = [], pulses = [];
  z.on('tick', function (n) { ticks.push(n); });
  z.on('tick', function (n) { again.push(n); });
  z.on('pulse', function () { pulses.push(arguments.length); });
  z.on('bad', function () { out.badArrived = true; });
  z.App.Greet('Zentivarollo').then(function (v) {
    out.greet = v;
    return z.App.Fails();
  }).catch(function (e) {
    out.failure = e;
    return z.App.Greet();
  }).catch(function (e) {
    out.arity = e;
    return z.App.Burst(150);
  }).then(function (v) {
    out.burst = typeof v;
    out.ticks = ticks;
    out.again = again;
    out.pulses = pulses;
    z.App.Report(JSON.stringify(out));
  });
})();
)js";

class ShellWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::displayName().empty())
      GTEST_SKIP() << "DISPLAY is not set: no X server to test on";
    setLogSink([this](std::string_view line) {
      std::lock_guard lock(logMutex_);
      log_.emplace_back(line);
    });
  }
  void TearDown() override { setLogSink(nullptr); }

  Config config() {
    Config c;
    c.window.title = "Shell window test";
    c.window.colour = "#225400";
    c.window.resizable = false;
    c.pageScript = kPage;
    c.pageStyle = "#app { order: 7; }";
    return c;
  }

  // Runs the shell until the page has reported; a page that never reports
  // fails the test instead of hanging it.
  Result<> runUntilReported(Application& app, std::function<void()> end) {
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    backend_.end = std::move(end);
    app.bind(bindObject("App", backend_, method("InitRuntime", &Backend::InitRuntime),
                        method("Greet", &Backend::Greet), method("Fails", &Backend::Fails),
                        method("Burst", &Backend::Burst), method("Report", &Backend::Report)));
    std::thread watchdog([&] {
      std::unique_lock lock(mutex);
      if (!changed.wait_for(lock, std::chrono::seconds(60), [&] { return finished; })) app.close();
    });
    auto result = app.run();
    {
      std::lock_guard lock(mutex);
      finished = true;
      changed.notify_all();
    }
    watchdog.join();
    return result;
  }

  Backend backend_;
  std::mutex logMutex_;
  std::vector<std::string> log_;
};

TEST_F(ShellWindow, PageCallsAndEventsGoBothWays) {
  Application app(config(), createWindow);
  auto result = runUntilReported(app, [&] { app.close(); });
  ASSERT_TRUE(result) << result.error().message;
  const json& r = backend_.report;
  ASSERT_TRUE(r.is_object()) << "the page did not report";

  EXPECT_EQ(r["functions"], json::parse(R"(["Burst","Fails","Greet","Report"])"));
  EXPECT_EQ(r["hook"], "undefined");
  EXPECT_EQ(r["lang"], "en");
  EXPECT_EQ(r["charset"], "UTF-8");
  EXPECT_EQ(r["app"], R"(<div id="app"></div>)");
  EXPECT_EQ(r["styled"], "7") << "the style sheet must be in place before the page script runs";

  EXPECT_EQ(r["greet"], "ciao Zentivarollo");
  EXPECT_EQ(r["failure"], "open /nowhere/Game.app: No such file or directory");
  EXPECT_EQ(r["arity"], "App.Greet takes 1 arguments, not 0");
  EXPECT_EQ(r["burst"], "undefined");

  json expected = json::array();
  for (int i = 0; i < 150; ++i) expected.push_back(i);
  EXPECT_EQ(r["ticks"], expected);
  EXPECT_EQ(r["again"], expected);
  EXPECT_EQ(r["pulses"], json::array({0}));
  EXPECT_FALSE(r.contains("badArrived"));
  std::lock_guard lock(logMutex_);
  bool logged = false;
  for (const auto& line : log_) logged |= line.find("\"bad\"") != std::string::npos;
  EXPECT_TRUE(logged) << "the dropped event must be logged";
}

TEST_F(ShellWindow, SigtermClosesTheWindowAndRunReturns) {
  Application app(config(), createWindow);
  auto result = runUntilReported(app, [] { kill(getpid(), SIGTERM); });
  EXPECT_TRUE(result);
  EXPECT_TRUE(backend_.report.is_object());
}

TEST_F(ShellWindow, WindowColourChoosesTheAppearance) {
  struct Case {
    const char* colour;
    bool dark;
  };
  for (const Case& c : {Case{"#225400", true}, Case{"#f0f0f0", false}, Case{"#7f7f7f", true}}) {
    SCOPED_TRACE(c.colour);
    WindowConfig config;
    config.colour = c.colour;
    auto window = createWindow(config, {});
    ASSERT_TRUE(window) << window.error().message;
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    EXPECT_EQ(dark != FALSE, c.dark);
  }
  WindowConfig unreadable;
  unreadable.colour = "green";
  EXPECT_FALSE(createWindow(unreadable, {}));
}

}  // namespace
}  // namespace zv::shell
